// The page as a user meets it: served by a static file server on 127.0.0.1,
// opened in headless Chromium, files given through its file picker or
// dropped on it, results taken as downloads. The programs the results are
// checked against run as a shell would run them.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { chromiumPath } from './chromium_path.js';

export const SITE = process.env.ADP_SITE_DIR;
export const PROGRAMS = process.env.ADP_PROGRAMS_DIR; // the native build

export function program(name) {
  const places = { adptool: 'adptool', adp2wav: 'adp2wav', makesound: 'tools', mixdown: 'tools' };
  return path.join(PROGRAMS, places[name], name);
}

// Runs a program to its end; a failure fails the test with what it printed.
export function run(name, args, cwd) {
  const result = spawnSync(program(name), args, { cwd, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${name} ${args.join(' ')}: status ${result.status}\n${result.stderr}`);
  return result.stdout;
}

export function temporaryDirectory() {
  const directory = mkdtempSync(path.join(tmpdir(), 'adp-page-'));
  return { directory, remove: () => rmSync(directory, { recursive: true, force: true }) };
}

// python3 -m http.server on a free port of 127.0.0.1. Its log of requests
// (on standard error) goes nowhere: a pipe nobody read filled after some
// hundreds of requests, and the server stopped answering.
export async function startServer(root) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', root], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    server.stdout.on('data', (chunk) => {
      seen += chunk;
      const found = /port (\d+)/.exec(seen);
      if (found) resolve(Number(found[1]));
    });
    server.on('exit', (status) => reject(new Error(`the file server ended with status ${status}`)));
  });
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

function browserPath() {
  const found = chromiumPath();
  if (!found) throw new Error('no Chromium found on PATH; set CHROMIUM to its path');
  return found;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: browserPath(),
    headless: true,
    // This machine's network is closed: no background connections.
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// `ready`: wait for the page's scripts to have started.
export async function openPage(browser, url, options = {}, ready = true) {
  const context = await browser.newContext({
    acceptDownloads: true,
    viewport: { width: 1100, height: 900 },
    ...options,
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (['error', 'warning'].includes(message.type())) problems.push(message.text());
  });
  await page.goto(url);
  if (ready) await page.waitForSelector('body[data-ready="true"]');
  return { context, page, problems };
}

export async function chooseLevel(page, level) {
  await page.selectOption('#level', level);
}

export async function pickFiles(page, paths) {
  await page.setInputFiles('#file-input', paths);
}

// Files and folders dropped on the drop zone as a file manager drops them:
// through the browser's own drag and drop (the DevTools protocol's drag
// events carry paths), so that a folder arrives as an entry to walk.
export async function dropFiles(page, paths) {
  const zone = page.locator('#drop-zone');
  await zone.scrollIntoViewIfNeeded();
  const box = await zone.boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  const cdp = await page.context().newCDPSession(page);
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await cdp.detach();
}

export function row(page, name) {
  return page.locator(`li.file[data-name="${name}"]`);
}

// Waits until the file's row is done, failed or cancelled, and tells what it
// shows.
export async function finished(page, name, timeout = 120000) {
  const found = row(page, name);
  await found
    .and(page.locator('[data-state="done"], [data-state="failed"], [data-state="cancelled"]'))
    .waitFor({ timeout });
  return {
    state: await found.getAttribute('data-state'),
    status: await found.locator('.status').textContent(),
    figures: await found.locator('.figures').textContent(),
    data: await found.evaluate((element) => ({ ...element.dataset })),
  };
}

// The bytes a click downloads.
export async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

// The bytes behind a row's download link, without downloading them: a
// browser lets a page start only so many downloads.
export async function linkedBytes(page, name) {
  return bytesOffered(row(page, name));
}

// What a row (a locator) offers for download: its name and bytes.
export async function bytesOffered(shownRow) {
  const link = shownRow.locator('.download');
  // Focused first, as a user reaching it would: its address is made then.
  const bytes = await link.evaluate(async (element) => {
    element.focus();
    return [...new Uint8Array(await (await fetch(element.href)).arrayBuffer())];
  });
  return { name: await link.getAttribute('download'), bytes: Buffer.from(bytes) };
}

export async function downloadOf(page, name) {
  return download(page, () => row(page, name).locator('.download').click());
}

// The longest task on the page's thread from now on, in ms (0: none of 50
// ms or more), for the benchmarks: watchLongTasks, then longestTask.
export async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: 'longtask' });
  });
}

export async function longestTask(page) {
  return Math.round(await page.evaluate(() => window.longestTask));
}

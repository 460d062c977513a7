// The same bytes everywhere, on real recordings: Debian's desktop sounds and
// supertux-data's effects, speech and music (whole tracks), encoded by the
// Linux build at every level, mono and stereo, by adptool.exe under Wine
// (--fast and the default level, mono and stereo, or the levels named: the
// wider searches are slow there) and by the page (every level, mono). A file
// that links to another is taken once. Counts the files whose bytes differ
// from the Linux build's; exits 1 if any does.
//
//   node bench/same_bytes.mjs [most-files] [wine-levels, e.g. fast,normal]
//
// Needs the release, windows and web builds and web/test's npm packages.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.ADP_SITE_DIR ??= path.join(root, 'build/web/site');
process.env.ADP_PROGRAMS_DIR ??= path.join(root, 'build/release');
const { chooseLevel, finished, launchBrowser, linkedBytes, openPage, pickFiles, startServer, temporaryDirectory } =
  await import('../web/test/harness.js');

const most = Number(process.argv[2] ?? 100000);
const wineLevels = (process.argv[3] ?? 'fast,normal').split(',');
const folders = [
  '/usr/share/sounds/freedesktop/stereo',
  '/usr/share/games/supertux2/sounds',
  '/usr/share/games/supertux2/speech',
  ...(existsSync('/usr/share/games/supertux2/music')
    ? readdirSync('/usr/share/games/supertux2/music').map((name) => `/usr/share/games/supertux2/music/${name}`)
    : []),
];
const scratch = temporaryDirectory();
const inputs = path.join(scratch.directory, 'in');
mkdirSync(inputs);
let count = 0;
const taken = new Set();
for (const folder of folders.filter((name) => existsSync(name))) {
  for (const name of readdirSync(folder).sort()) {
    const file = realpathSync(path.join(folder, name));
    if (count >= most || !/\.(oga|ogg|wav)$/.test(name) || taken.has(file)) continue;
    taken.add(file);
    symlinkSync(file, path.join(inputs, `${count++}-${name}`));
  }
}

function encode(program, args, output) {
  const result = spawnSync(program[0], [...program.slice(1), 'encode', '-q', ...args, inputs, '-o', output], {
    env: { ...process.env, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' },
  });
  if (result.status !== 0) throw new Error(`${program.join(' ')} ${args.join(' ')}: ${result.stderr}`);
  return output;
}
function differing(made, reference) {
  return readdirSync(reference).filter((name) => {
    const other = path.join(made, name);
    return !existsSync(other) || !readFileSync(other).equals(readFileSync(path.join(reference, name)));
  });
}

const linux = [path.join(root, 'build/release/adptool/adptool')];
const wine = ['wine', path.join(root, 'build/windows/adptool/adptool.exe')];
const levels = { fast: ['--fast'], normal: [], best: ['--best'], shaped: ['--shaped'] };
let failures = 0;
const report = (what, names) => {
  failures += names.length;
  console.log(
    `${what.padEnd(34)} ${count - names.length} of ${count} the same${names.length ? `; differ: ${names.join(', ')}` : ''}`,
  );
};
const out = (name) => path.join(scratch.directory, name);
for (const [level, flag] of Object.entries(levels)) {
  for (const layout of ['mono', 'stereo']) {
    const extra = layout === 'stereo' ? ['--stereo'] : [];
    const reference = encode(linux, [...flag, ...extra], out(`linux-${level}-${layout}`));
    if (wineLevels.includes(level))
      report(
        `Windows (Wine), ${level}, ${layout}`,
        differing(encode(wine, [...flag, ...extra], out(`wine-${level}-${layout}`)), reference),
      );
  }
}
const server = await startServer(process.env.ADP_SITE_DIR);
const browser = await launchBrowser();
const names = readdirSync(inputs).sort();
for (const level of Object.keys(levels)) {
  const { page } = await openPage(browser, server.url);
  await chooseLevel(page, level);
  await pickFiles(
    page,
    names.map((name) => path.join(inputs, name)),
  );
  const different = [];
  for (const name of names) {
    const shown = await finished(page, name, 600000);
    const adp = shown.state === 'done' ? await linkedBytes(page, name) : null;
    if (!adp || !adp.bytes.equals(readFileSync(path.join(out(`linux-${level}-mono`), adp.name)))) different.push(name);
  }
  report(`the page, ${level}, mono`, different);
  await page.context().close();
}
await browser.close();
server.stop();
scratch.remove();
process.exit(failures === 0 ? 0 : 1);

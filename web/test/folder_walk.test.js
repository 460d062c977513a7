// The walk of dropped folders, on entries shaped as the browser's
// (webkitGetAsEntry): a headless browser cannot be handed a dropped folder.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { chosenFolder, walkEntries } from '../site/folder_walk.js';

// A tree of entries; a folder's reader gives its children two at a time, as
// browsers give large folders in pieces.
function entry(fullPath, children) {
  const name = fullPath.slice(fullPath.lastIndexOf('/') + 1);
  if (!children) return { isFile: true, name, fullPath, file: (resolve) => resolve({ name }) };
  return {
    isFile: false,
    name,
    fullPath,
    createReader() {
      let next = 0;
      return {
        readEntries(resolve) {
          setTimeout(() => resolve(children.slice(next, (next += 2))));
        },
      };
    },
  };
}

test('dropped files stay as they are; folders are walked in name order, their files marked walked', async () => {
  const dropped = [
    entry('/z.wav'),
    entry('/Sounds', [
      entry('/Sounds/voices', [entry('/Sounds/voices/b.flac'), entry('/Sounds/voices/a.ogg')]),
      entry('/Sounds/c.txt'),
      entry('/Sounds/a.wav'),
      entry('/Sounds/empty', []),
    ]),
  ];
  const found = await walkEntries(dropped);
  assert.deepEqual(
    found.map(({ file, path, walked }) => [file.name, path, walked]),
    [
      ['z.wav', 'z.wav', false],
      ['a.wav', 'Sounds/a.wav', true],
      ['c.txt', 'Sounds/c.txt', true],
      ['a.ogg', 'Sounds/voices/a.ogg', true],
      ['b.flac', 'Sounds/voices/b.flac', true],
    ],
  );
});

test("a chosen folder's files, given in the file system's order, are taken in the walk's", async () => {
  const paths = [
    'Sounds/voices-2/a.wav',
    'Sounds/voices/b.flac',
    'Sounds/c.txt',
    'Sounds/voices/a.ogg',
    'Sounds/a.wav',
    'Sounds/a-b.wav',
  ];
  const files = paths.map((path) => ({ name: path.slice(path.lastIndexOf('/') + 1), webkitRelativePath: path }));
  const chosen = chosenFolder(files);
  // The order a drop of the same tree walks in.
  const tree = entry('/Sounds', [
    entry('/Sounds/voices-2', [entry('/Sounds/voices-2/a.wav')]),
    entry('/Sounds/voices', [entry('/Sounds/voices/b.flac'), entry('/Sounds/voices/a.ogg')]),
    entry('/Sounds/c.txt'),
    entry('/Sounds/a.wav'),
    entry('/Sounds/a-b.wav'),
  ]);
  const dropped = await walkEntries([tree]);
  assert.deepEqual(
    chosen.map(({ path, walked }) => [path, walked]),
    dropped.map(({ path }) => [path, true]),
  );
  assert.deepEqual(
    chosen.map(({ path }) => path),
    [
      'Sounds/a-b.wav',
      'Sounds/a.wav',
      'Sounds/c.txt',
      'Sounds/voices/a.ogg',
      'Sounds/voices/b.flac',
      'Sounds/voices-2/a.wav',
    ],
  );
});

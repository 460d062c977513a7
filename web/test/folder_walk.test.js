// The walk of dropped folders, on entries shaped as the browser's
// (webkitGetAsEntry): a headless browser cannot be handed a dropped folder.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { walkEntries } from '../site/folder_walk.js';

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

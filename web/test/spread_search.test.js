// The spread search's scheduling without a browser: a reading worker and a
// pool of helpers that record who searched which segment.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SPREAD_MIN_SECONDS, spreadSearch } from '../site/spread_search.js';

const settle = () => new Promise((resolve) => setTimeout(resolve));

// A plan of `segments` over `seconds` of sound; `helpers` spare workers,
// of which `failing` fail their first segment. `onSearched(index, who)`
// hears each segment searched, and may act on the pool meanwhile.
function setUp({ segments, seconds, helpers, failing = 0, onSearched = () => {} }) {
  const searched = []; // [index, who]
  let joined = 0;
  const note = (index, who) => {
    searched.push([index, who]);
    onSearched(index, who, pool);
  };
  const run = async (task, input) => {
    await settle();
    if (task === 'whenRead') return { lengthChanged: false };
    if (task === 'segmentSamples') return { samples: new Int16Array([input.index]) };
    if (task === 'searchHere') {
      note(input.index, 'reading');
      return { joined: ++joined };
    }
    if (task === 'addSegment') return { joined: ++joined, spent: input.bytes.buffer };
    throw new Error(`no task ${task}`);
  };
  let borrowed = 0;
  let released = 0;
  let mostPosted = 0; // searches posted to one helper and not yet answered
  const pool = {
    waiting: [],
    borrow() {
      if (this.waiting.length > 0 || borrowed >= helpers) return null;
      const who = `helper ${borrowed++}`;
      let fails = borrowed <= failing;
      let posted = 0;
      return {
        run: async (task, { samples }) => {
          mostPosted = Math.max(mostPosted, ++posted);
          await settle(); // a search takes longer than its samples' reading
          await settle();
          --posted;
          assert.equal(task, 'searchSegment');
          if (fails) {
            fails = false;
            throw new Error('lost');
          }
          note(samples[0], who);
          return { bytes: new Uint8Array(1), spent: samples.buffer };
        },
        release: () => ++released,
      };
    },
  };
  const opened = { segments, sampleCount: seconds * 22050 };
  const search = () => spreadSearch(pool, run, opened, 'normal', {});
  return { search, searched, counts: () => ({ borrowed, released }), mostPosted: () => mostPosted };
}

// Each segment searched once, whoever searched it.
function eachOnce(searched, segments) {
  assert.deepEqual(
    searched.map(([index]) => index).sort((a, b) => a - b),
    [...Array(segments).keys()],
  );
}

test('a long file is spread over the spare workers, each segment searched once, every helper given back', async () => {
  const { search, searched, counts, mostPosted } = setUp({ segments: 40, seconds: 60, helpers: 6 });
  assert.equal(await search(), 6);
  eachOnce(searched, 40);
  assert.ok(searched.filter(([, who]) => who !== 'reading').length > 20, 'the helpers searched most');
  assert.deepEqual(counts(), { borrowed: 6, released: 6 });
  // Each helper has its next segment while it searches one, and no more.
  assert.equal(mostPosted(), 2);
});

test('helpers give way to a file that waits for a worker: they take no segment after it comes', async () => {
  let waitingSince = null;
  const { search, searched, counts } = setUp({
    segments: 40,
    seconds: 60,
    helpers: 6,
    onSearched: (index, who, pool) => {
      if (searched.length === 10) {
        pool.waiting.push(() => {});
        waitingSince = searched.length;
      }
    },
  });
  await search();
  eachOnce(searched, 40);
  // A helper finishes the segment it searches and the one posted to it
  // after that, and is given back: the others do the rest.
  const afterwards = new Map();
  for (const [, who] of searched.slice(waitingSince)) afterwards.set(who, (afterwards.get(who) ?? 0) + 1);
  for (const [who, count] of afterwards) if (who !== 'reading') assert.ok(count <= 2, `${who}: ${count} segments`);
  assert.ok(afterwards.get('reading') >= 40 - waitingSince - 2 * 6);
  assert.equal(counts().released, counts().borrowed);
});

test("a short file is its reading worker's alone, and a failed helper's segment is searched again", async () => {
  const short = setUp({ segments: 16, seconds: SPREAD_MIN_SECONDS - 1, helpers: 6 });
  assert.equal(await short.search(), 0);
  eachOnce(short.searched, 16);
  assert.deepEqual(short.counts(), { borrowed: 0, released: 0 });

  const warn = console.warn;
  console.warn = () => {}; // the helper's failure is told there
  const failed = setUp({ segments: 40, seconds: 60, helpers: 3, failing: 1 });
  await failed.search();
  console.warn = warn;
  eachOnce(failed.searched, 40);
  assert.equal(failed.counts().released, 3);
});

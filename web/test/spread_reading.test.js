// A search that starts while its file is still read, against a stand-in for
// the core's module that reads a made-up signal a piece at a time: no
// browser needed.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Sound, SpreadSearch } from '../site/adp_core.js';
import { InputError } from '../site/input_error.js';

const PIECE = 16384;
const SEGMENT = 65536;
const OVERLAP = 100;

// A file of `length` samples that declares `declared`; its reading fails
// once `failsAfter` samples are read, where given.
function standIn({ length, declared = length, failsAfter = Infinity }) {
  const signal = Int16Array.from({ length }, (_, i) => ((i * 7919) % 65536) - 32768);
  const state = { read: 0, error: '', freed: false, unmounted: false };
  const planned = (job) => state.plans[job - 1];
  state.plans = [];
  const module = {
    _adp_sound_read(loaded, pieces) {
      if (state.error) return -1;
      state.read = Math.min(length, state.read + pieces * PIECE);
      if (state.read > failsAfter) {
        state.error = 'damaged: 1.00 s could be read (bad frame)';
        return -1;
      }
      return state.read < length ? 1 : 0;
    },
    _adp_sound_error: () => 1,
    _adp_sound_unrecognised: () => 0,
    _adp_sound_declared: () => (state.read < length ? declared : -1),
    _adp_sound_count: () => state.read,
    _adp_sound_samples: () => 0,
    _adp_sound_free: () => (state.freed = true),
    _adp_search_open: (loaded, name, count) => state.plans.push(count),
    _adp_search_segments: (job) => Math.ceil(planned(job) / SEGMENT),
    _adp_search_sample_count: planned,
    _adp_search_reads_begin: (job, s) => s * SEGMENT,
    _adp_search_reads_end: (job, s) => Math.min(planned(job), (s + 1) * SEGMENT + OVERLAP),
    _adp_search_sound_read: (job) => (state.read === planned(job) ? 0 : -2),
    _adp_search_free: () => {},
  };
  const core = {
    module,
    withString: (text, work) => work(0),
    textAt: () => state.error,
    samplesAt: (pointer, count) => signal.subarray(0, count),
  };
  const sound = new Sound(core, 1, () => (state.unmounted = true));
  const search = new SpreadSearch(core, sound, 'best', declared);
  return { signal, state, search };
}

test('a request for samples not read yet waits for them, and gets them', { timeout: 10000 }, async () => {
  const { signal, state, search } = standIn({ length: 1_000_000 });
  const last = search.segments - 1;
  assert.ok(state.read < last * SEGMENT, 'the file is still being read');
  const [first, end] = await Promise.all([search.samplesOf(0), search.samplesOf(last)]);
  assert.deepEqual(first, signal.subarray(0, SEGMENT + OVERLAP));
  assert.deepEqual(end, signal.subarray(last * SEGMENT));
  assert.equal(search.awaited, 1);
  assert.deepEqual(await search.reading, { lengthChanged: false });
  assert.ok(state.unmounted, 'the file is let go once read');
  search.free();
  assert.ok(state.freed);
});

test('a file that fails to read fails the requests that wait, with its reason', { timeout: 10000 }, async () => {
  const { search } = standIn({ length: 1_000_000, failsAfter: 500_000 });
  const waiting = search.samplesOf(search.segments - 1);
  await assert.rejects(waiting, (error) => error instanceof InputError && /damaged: 1.00 s/.test(error.message));
  await assert.rejects(search.reading, InputError);
});

test('a file that reads to fewer samples than it declares is searched again as read', { timeout: 10000 }, async () => {
  const { signal, search } = standIn({ length: 1_000_000, declared: 1_000_050 });
  const tooFar = search.samplesOf(search.segments - 1);
  assert.deepEqual(await search.reading, { lengthChanged: true });
  assert.equal(await tooFar, null, 'the request past the end is told the plan is wrong');
  search.again('best');
  assert.equal(search.sampleCount, 1_000_000);
  assert.deepEqual(await search.reading, { lengthChanged: false });
  const end = await search.samplesOf(search.segments - 1);
  assert.deepEqual(end, signal.subarray((search.segments - 1) * SEGMENT));
});

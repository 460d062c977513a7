// One file's quality search spread over the pool's spare workers. The
// worker that reads the file (`run`'s) joins the segments in order, and
// searches some once the whole file is read; each spare worker takes the
// next segment, gets the samples it reads from the reading worker as soon
// as they are read (asking for the following one's while it searches) and
// sends its result back to be joined. The plan, and so the bytes, are those
// of one search on any number of workers. A spare worker goes back to the
// pool as soon as another file waits for one.
//
// `opened`: the reading worker's openSearch result. Resolves with the
// number of workers that helped.
const FEW_HELPERS = 4;

// A search shorter than this is its reading worker's alone: handing out its
// segments cost more than their searching saves (a one-second file spread
// over 11 workers took 0.05 s against 0.017 s on one). A file that likely
// is (likelySeconds) is not even read for spreading: 500 clips of 1 to 6 s
// took 76 s of the workers' time that way, 13 s encoded whole.
export const SPREAD_MIN_SECONDS = 10;

export function worthSpreading({ sampleCount }) {
  return sampleCount >= SPREAD_MIN_SECONDS * 22050;
}

// A promise awaited later, or not at all once the search has failed: its
// failure is not one of its own to report meanwhile.
function quiet(promise) {
  promise.catch(() => {});
  return promise;
}

export async function spreadSearch(pool, run, opened, level, control) {
  // A file that read to another length than it declared was searched to
  // the wrong plan: searched again, as read.
  for (let plan = opened; ; plan = await run('searchAgain', { level })) {
    const helpers = await searchOnce(pool, run, plan, level, control);
    if (helpers !== undefined) return helpers;
  }
}

// Resolves with the number of workers that helped, or undefined when the
// plan turned out wrong.
async function searchOnce(pool, run, opened, level, control) {
  const { segments, sampleCount } = opened;
  let wrongPlan = false;
  let next = 0;
  const returned = []; // claimed by a helper that failed
  const claim = () => {
    if (control.cancelled || wrongPlan) return undefined;
    if (returned.length > 0) return returned.shift();
    return next < segments ? next++ : undefined;
  };
  let joined = 0;
  const heard = ({ joined: now }) => {
    joined = Math.max(joined, now);
    control.onProgress?.(joined / segments);
  };
  const adds = [];
  // Buffers that carried samples to a helper or a result from one, to
  // carry others.
  const spares = { samples: [], results: [] };
  const spare = (kind) => {
    const into = spares[kind].pop();
    return [into, into ? [into] : []];
  };
  const samplesOf = (index) => {
    const [into, transfer] = spare('samples');
    return quiet(run('segmentSamples', { index, into }, transfer));
  };
  // A helper has its next segment before it has answered the one under
  // way: each answer crosses the page's thread, and a helper that waited
  // for it between segments sat idle.
  const help = async (helper) => {
    let index = claim();
    let samples = index === undefined ? null : samplesOf(index);
    const posted = []; // { index, searched }, in the order posted
    const answered = async () => {
      const { bytes, spent } = await posted[0].searched;
      posted.shift();
      spares.samples.push(spent);
      adds.push(
        quiet(
          run('addSegment', { bytes }, [bytes.buffer]).then((added) => {
            spares.results.push(added.spent);
            heard(added);
          }),
        ),
      );
      recruit();
    };
    try {
      while (index !== undefined) {
        const { samples: read } = await samples;
        if (!read) {
          wrongPlan = true; // the file read to another length than it declared
          break;
        }
        if (posted.length > 0 && pool.waiting.length > 0) {
          // Another file waits for this worker: the segment is left to others.
          spares.samples.push(read.buffer);
          returned.push(index);
          index = undefined;
          break;
        }
        const [into, transfer] = spare('results');
        const searched = helper.run('searchSegment', { samples: read, sampleCount, level, index, into }, [
          read.buffer,
          ...transfer,
        ]);
        posted.push({ index, searched: quiet(searched) });
        index = pool.waiting.length > 0 ? undefined : claim();
        samples = index === undefined ? null : samplesOf(index);
        if (posted.length > 1) await answered();
      }
      while (posted.length > 0) await answered();
    } catch (error) {
      // A helper's failure leaves its segments to the reading worker (those
      // it answered after it are kept); the reading worker's fails the
      // search (below).
      if (!control.cancelled && !wrongPlan) console.warn(`a helper's segment is searched again: ${error.message}`);
      if (index !== undefined) returned.push(index);
      while (posted.length > 0) {
        await answered().catch(() => returned.push(posted.shift().index));
      }
    } finally {
      helper.release();
    }
  };
  const helping = [];
  let helpers = 0;
  // Idle workers at once, and one newly started at a time.
  const spreading = worthSpreading(opened);
  const recruit = () => {
    if (!spreading) return;
    let start = true;
    for (let helper; next < segments && !control.cancelled && (helper = pool.borrow(start)); start = false) {
      ++helpers;
      helping.push(help(helper));
    }
  };
  // The reading worker searches too, once it has read the file, while few
  // others help: with many, its searching held back the samples they asked
  // for (30 minutes at best on 15 workers: 4.65 s against 3.87 s with it
  // only serving them).
  let read = false;
  const searchHere = async () => {
    if (!read) {
      ({ lengthChanged: wrongPlan } = await run('whenRead'));
      read = true;
    }
    for (let index; helping.length < FEW_HELPERS && (index = claim()) !== undefined;) {
      heard(await run('searchHere', { index }));
      recruit();
    }
  };
  // Helpers recruit others as they go: waited for until none is left.
  const settled = async (promises, wait) => {
    while (promises.length > 0) await wait(promises.splice(0));
  };
  try {
    recruit();
    for (;;) {
      await searchHere(); // and, once the helpers are done, what failed ones left
      if (helping.length === 0) break;
      await settled(helping, (some) => Promise.all(some));
    }
    if (wrongPlan) return undefined;
    await settled(adds, (some) => Promise.all(some));
    return helpers;
  } finally {
    // Nothing is left running for a search that failed or was cancelled:
    // helpers end their segment and go back to the pool.
    await settled(helping, (some) => Promise.allSettled(some));
    await settled(adds, (some) => Promise.allSettled(some));
  }
}

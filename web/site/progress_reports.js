// A search's progress, passed on a few times a second at most, and not at
// all by a task done within that: a batch of 500 short clips at the default
// level sent 32,000 reports, and the page's thread spent a third of the
// batch taking them.
export const PROGRESS_MILLISECONDS = 200;

export function everyFewTenths(report, now = () => performance.now()) {
  let reported = now();
  return (...values) => {
    const time = now();
    if (time - reported < PROGRESS_MILLISECONDS) return;
    reported = time;
    report(...values);
  };
}

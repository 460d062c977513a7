// A row's Play button, the switch between its versions and its picture's
// clicks, drags and keys.
import { $ } from './dom.js';
import { play } from './player.js';
import { setStatus } from './rows.js';

// The play button and, with more than one version, the switch between them.
// `load(seconds)` gives the versions, made again for each playing (a
// finished row does not hold its samples), heard up to that moment first:
// { now, later }, `now` a promise of those played at once ({ name: {
// samples, channels } }, each perhaps the first part of its samples, as
// player.js takes them), `later` those joined in step once made ({ name:
// promise }), whose choice waits for them.
export function playControls(row, names, load, seconds) {
  const button = $('.play', row);
  const hear = $('.hear', row);
  const canvas = $('.waveform', row);
  const playhead = $('.playhead', row);
  const selection = $('.selection', row);
  const name = `hear-${Math.random().toString(36).slice(2)}`;
  for (const radio of hear.querySelectorAll('input')) radio.name = name;
  const heard = () => (names.length > 1 ? $('input:checked', hear).value : names[0]);
  let playback = null;
  let loading = false;
  let loop = null; // { begin, end } in seconds, while a stretch is selected
  row.stopPlaying = () => playback?.stop();
  button.hidden = false;
  button.textContent = 'Play';
  hear.hidden = names.length < 2;
  const follow = () => {
    if (!playback) {
      playhead.hidden = true;
      delete row.dataset.position;
      return;
    }
    playhead.hidden = false;
    playhead.style.left = `${((100 * playback.position()) / seconds).toFixed(2)}%`;
    row.dataset.position = playback.position().toFixed(2);
    requestAnimationFrame(follow);
  };
  const start = async (from = 0) => {
    if (loading) return;
    playback?.stop();
    loading = true;
    button.textContent = 'Preparing…';
    let versions;
    const { now, later = {} } = load(loop ? loop.end : from);
    const failed = (error) => setStatus(row, row.dataset.state, `cannot play it: ${error.message}`);
    for (const promise of Object.values(later)) promise.catch(() => {});
    try {
      versions = await now;
    } catch (error) {
      button.textContent = 'Play';
      failed(error);
      return;
    } finally {
      loading = false;
    }
    const playing = play(
      versions,
      heard(),
      () => {
        if (playback !== playing) return;
        playback = null;
        delete row.dataset.position;
        button.textContent = 'Play';
        button.setAttribute('aria-label', `Play ${row.dataset.path}`);
        row.dataset.playing = '';
      },
      { from, loop },
    );
    playback = playing;
    button.textContent = 'Stop';
    button.setAttribute('aria-label', `Stop ${row.dataset.path}`);
    row.dataset.playing = playback.heard;
    requestAnimationFrame(follow);
    for (const [version, promise] of Object.entries(later)) {
      const choice = $(`input[value="${version}"]`, hear);
      choice.disabled = true;
      promise.then(
        (made) => {
          choice.disabled = false;
          if (playback === playing) playing.add(version, made);
        },
        (error) => playback === playing && failed(error),
      );
    }
  };
  button.onclick = () => (playback ? playback.stop() : start());
  hear.onchange = () => {
    if (!playback) return;
    playback.switchTo(heard());
    row.dataset.playing = playback.heard;
  };
  // From the keyboard, the picture has a moment of its own: the arrow keys
  // move it (a second; with Shift, ten), Home and End, Enter or Space play
  // from it, [ and ] mark the stretch to loop, Escape clears it.
  let moment = 0;
  let marked = null;
  canvas.tabIndex = 0;
  canvas.setAttribute(
    'aria-description',
    'Arrow keys choose a moment, Enter plays from it; [ and ] mark a stretch to loop, Escape clears it.',
  );
  const showMoment = () => {
    playhead.hidden = false;
    playhead.style.left = `${((100 * moment) / seconds).toFixed(2)}%`;
    row.dataset.moment = moment.toFixed(2);
  };
  const showLoop = () => {
    selection.hidden = !loop;
    if (!loop) return;
    selection.style.left = `${(100 * loop.begin) / seconds}%`;
    selection.style.width = `${(100 * (loop.end - loop.begin)) / seconds}%`;
  };
  canvas.onkeydown = (event) => {
    const step = event.shiftKey ? 10 : 1;
    const moves = { ArrowLeft: moment - step, ArrowRight: moment + step, Home: 0, End: seconds };
    if (event.key in moves) {
      moment = Math.min(Math.max(moves[event.key], 0), seconds);
      showMoment();
    } else if (event.key === 'Enter' || event.key === ' ') {
      start(loop ? undefined : moment);
    } else if (event.key === '[' || event.key === ']') {
      marked =
        event.key === '[' ? { begin: moment, end: marked?.end ?? seconds } : { begin: marked?.begin ?? 0, end: moment };
      if (marked.end > marked.begin) {
        loop = { ...marked };
        row.dataset.loop = `${loop.begin.toFixed(2)}-${loop.end.toFixed(2)}`;
      }
      showLoop();
    } else if (event.key === 'Escape') {
      loop = marked = null;
      row.dataset.loop = '';
      showLoop();
    } else {
      return;
    }
    event.preventDefault();
  };
  // On the picture: a click plays from there, a drag loops the stretch
  // dragged over (a click clears it).
  const at = (event) => {
    const box = canvas.getBoundingClientRect();
    return Math.min(Math.max((event.clientX - box.left) / box.width, 0), 1) * seconds;
  };
  canvas.onpointerdown = (event) => {
    const from = at(event);
    const x = event.clientX;
    canvas.setPointerCapture(event.pointerId);
    canvas.onpointermove = (move) => {
      if (Math.abs(move.clientX - x) < 5) return;
      const [begin, end] = [from, at(move)].sort((a, b) => a - b);
      selection.hidden = false;
      selection.style.left = `${(100 * begin) / seconds}%`;
      selection.style.width = `${(100 * (end - begin)) / seconds}%`;
      loop = { begin, end };
    };
    canvas.onpointerup = (up) => {
      canvas.onpointermove = canvas.onpointerup = null;
      if (Math.abs(up.clientX - x) < 5) {
        loop = null;
        selection.hidden = true;
        row.dataset.loop = '';
        start(from);
      } else {
        row.dataset.loop = `${loop.begin.toFixed(2)}-${loop.end.toFixed(2)}`;
        start();
      }
    };
  };
}

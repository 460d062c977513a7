// The settings the page's controls give, as adptool's flags, and the
// gain read and checked as adptool reads it.
import { $ } from './dom.js';

// The gain field's dB as adptool's --gain takes them (-60 to 60), with a
// decimal point or comma; an empty field is no gain; null when it is none
// of these.
export const GAIN_PROBLEM = 'Gain takes a number of dB from -60 to 60';

export function gainOf(text) {
  const written = text.trim().replace(',', '.');
  if (written === '') return 0;
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(written)) return null;
  const gain = Number(written);
  return gain >= -60 && gain <= 60 ? gain : null;
}

export function checkGain() {
  const field = $('#gain');
  const gain = gainOf(field.value);
  field.setAttribute('aria-invalid', String(gain === null));
  $('#gain-problem').textContent = gain === null ? `${GAIN_PROBLEM}: nothing is encoded until it does.` : '';
  $('#gain-problem').hidden = gain !== null;
  return gain;
}

// The settings the controls give, as adptool's flags: --fast, --best or --shaped,
// --channel, --gain, --stereo; null while the gain is none that adptool
// takes.
export function chosenSettings() {
  const gainDb = checkGain();
  if (gainDb === null) return null;
  return {
    level: $('#level').value,
    channel: Number($('#channel').value),
    gainDb,
    stereo: $('#output').value === 'stereo',
  };
}

// Settings kept from one visit to the next.
export function remember(select, key) {
  const stored = localStorage.getItem(key);
  if (stored && [...select.options].some((option) => option.value === stored)) select.value = stored;
  select.addEventListener('change', () => localStorage.setItem(key, select.value));
}

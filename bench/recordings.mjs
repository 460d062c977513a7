// The real recordings the page's benchmarks use: supertux-data's music
// tracks (Ogg Vorbis, 44.1 kHz stereo), in name order.
import { readdirSync } from 'node:fs';
import path from 'node:path';

const MUSIC = '/usr/share/games/supertux2/music';

export function supertuxMusic() {
  return readdirSync(MUSIC, { recursive: true })
    .filter((name) => name.endsWith('.ogg'))
    .sort()
    .map((name) => path.join(MUSIC, name));
}

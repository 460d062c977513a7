// Each output name once in a batch, as adptool refuses a second input for a
// name already written: the game loads one file by that name.
import { withExtension } from './page_texts.js';

export class OutputNames {
  constructor() {
    this.made = new Map(); // output name -> the path it is made from
  }

  // The ADP name for `path`, or the reason it cannot be made (null: made).
  claim(path) {
    const name = withExtension(path, '.adp');
    const earlier = this.made.get(name);
    if (earlier !== undefined) return { name, refused: `its output ${name} is already written from ${earlier}` };
    this.made.set(name, path);
    return { name, refused: null };
  }
}

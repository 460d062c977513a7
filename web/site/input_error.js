// A failure that is the input's, not the page's: its message is the row's text.
export class InputError extends Error {}

export const TOO_LONG = "too long for this browser's memory";

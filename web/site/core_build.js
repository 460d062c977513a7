// Which build of the core the page runs, and its compiled code: what the
// page's own thread needs of the core, without the core.

// A module whose one function returns a vector (i8x16.splat): it validates
// only where the browser has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11,
]);

export const SAMPLE_RATE = 22050;

export function hasSimd() {
  return WebAssembly.validate(SIMD_PROBE);
}

// The build to load: the one with SIMD where the browser has it, unless
// `requested` is 'plain' (the page's ?core=plain).
export function coreVariant(requested) {
  return requested !== 'plain' && hasSimd() ? 'simd' : 'plain';
}

// The build's compiled code, made once and handed to every worker: each
// worker compiling it again held another copy of the code (about 11 MB a
// worker, and some of it after the worker had ended).
// The page in one file has no WebAssembly file beside it: its workers
// compile the code they carry.
export async function compileCore(requested) {
  if (globalThis.ADP_SINGLE_FILE) return null;
  const variant = coreVariant(requested);
  return WebAssembly.compileStreaming(fetch(new URL(`./adp_core_${variant}.wasm`, import.meta.url)));
}

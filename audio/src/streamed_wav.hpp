// A WAV file written to a pipe cannot go back to put its lengths in its
// header: its writer (ffmpeg, sox and other streaming tools) leaves them 0
// or 0xFFFFFFFF, and a reader takes that for a file of no sound, or one of
// nearly seven hours cut short. A copy of such a stream gets the lengths
// it has.
#pragma once

namespace audio {

// Mends the RIFF and data lengths at the start of the copy open as `fd`
// (read and written, at its start again afterwards) where they are 0 or
// 0xFFFFFFFF and the file is a WAV; any other file is left as it is.
void mend_streamed_wav_lengths(int fd);

}  // namespace audio

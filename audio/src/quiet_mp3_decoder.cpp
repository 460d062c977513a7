// libsndfile reads MP3 through libmpg123, whose decoders this stands in for
// the library's constructor to set up, in each program that reads sound
// files (so that it comes before the library in the dynamic linker's order):
// - quiet: the library prints its own warnings to standard error ("Warning:
//   Xing stream size off by more than 1%, ..."), with no file name, from
//   whichever worker of a batch met them, between the tool's lines; what
//   such a warning means (a file cut short or damaged) the reading finds
//   itself and says in the file's own line;
// - resynchronising: a damaged stretch of any length is skipped to the next
//   frame (by default the library gives up after 1,024 bytes);
// - portable: the decoder the library picks for the processor (AVX, say)
//   gives samples a little unlike its portable one's, so the same MP3 file
//   would encode to other bytes on another machine, or in the Windows build,
//   which has the portable one alone.
// (The static Windows build of libmpg123 is made quiet where it is built.)
#include <dlfcn.h>
#include <mpg123.h>

// The library's own functions, found at run time: the programs link
// libsndfile, not libmpg123.
extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
  using Constructor = mpg123_handle* (*)(const char*, int*);
  using Setter = int (*)(mpg123_handle*, mpg123_parms, long, double);
  static const auto construct = reinterpret_cast<Constructor>(dlsym(RTLD_NEXT, "mpg123_new"));
  static const auto set = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "mpg123_param"));
  if (construct == nullptr || set == nullptr) {
    if (error != nullptr) *error = MPG123_ERR;
    return nullptr;
  }
  mpg123_handle* handle = construct(decoder != nullptr ? decoder : "generic", error);
  if (handle == nullptr && decoder == nullptr) handle = construct(nullptr, error);
  if (handle != nullptr) {
    set(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    set(handle, MPG123_RESYNC_LIMIT, -1, 0);
  }
  return handle;
}

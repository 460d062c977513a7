# The browser page's build: Emscripten, with the libraries that
# scripts/third_party.sh builds for it (libsndfile with its codecs, libsoxr)
# found before anything else.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
get_filename_component(third_party "${CMAKE_CURRENT_LIST_DIR}/../build/third_party/web" ABSOLUTE)
list(PREPEND CMAKE_FIND_ROOT_PATH ${third_party})
set(ENV{PKG_CONFIG_LIBDIR} ${third_party}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

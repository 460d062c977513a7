#!/usr/bin/env bash
# Builds the libraries adptool links, as static libraries, from Debian's own
# source packages: libsoxr, libsndfile with its codecs (libogg, libvorbis,
# FLAC, Opus, mpg123, and LAME, which libsndfile's MPEG support needs to
# build), CLI11's headers, and musl's mathematical functions.
#
# Usage: scripts/third_party.sh linux|windows|web
#
# Every target is built from the same sources with the same options, so that
# a lossy file decodes to the same samples on Linux, on Windows and in the
# browser: Debian's own binary libvorbis is built with -ffast-math, and its
# Opus and mpg123 with processor-specific code, each of which rounds
# differently. The C libraries' functions (pow, cos, exp...) differ in the
# last bit here and there between glibc, MinGW and Emscripten's musl, and the
# decoders' tables are made with them: every target links musl's, built here
# into libsame_math (the programs put it last, before the C library).
#
# The libraries go to build/third_party/TARGET, which the target's CMake
# toolchain searches. The finished prefix is also kept in a cache outside
# the checkout ($ADPTOOLS_CACHE, else ~/.cache/adp-tools), so that a fresh
# clone on the same machine unpacks it in seconds; it is rebuilt whenever
# this script changes.
#
# The sources are fetched with apt-get from the deb-src form of the machine's
# own apt sources, through a sources list and package lists of our own under
# build/: the machine's apt configuration is left as it was. apt checks each
# file against the signed index; the files are checked again here against
# the hashes apt printed, since apt gives up on a package whose optional
# upstream signature is missing (mpg123's).
set -euo pipefail
target=${1:-}
case "$target" in
  linux | windows | web) ;;
  *)
    echo "usage: $0 linux|windows|web" >&2
    exit 2
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/third_party
prefix=$work/$target
key=$(sha256sum "$0" | cut -c1-16)
cache=${ADPTOOLS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/adp-tools}
cached=$cache/third_party-$target-$key.tar.gz
stamp=$prefix/built-by-$key

if [ -e "$stamp" ]; then exit 0; fi
if [ -r "$cached" ]; then
  rm -rf "$prefix" && mkdir -p "$prefix"
  tar -xzmf "$cached" -C "$prefix"  # dated now: what links them is made again
  echo "third-party libraries for $target: taken from $cached"
  exit 0
fi

packages=(libogg libvorbis flac opus mpg123 lame libsndfile libsoxr cli11 musl)
jobs=$(nproc)
started=$SECONDS
echo "third-party libraries for $target: building ${packages[*]} from Debian's sources" \
  "(a few minutes, once: the result is kept in $cache)"

# --- Sources -----------------------------------------------------------------
sources=$work/sources
missing=()
for package in "${packages[@]}"; do
  ls "$sources/$package"-*/ >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_dir=$work/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$sources"
  # deb822 sources and one-line lists, whichever the machine has.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/parts/$(basename "$file")"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' >"$apt_dir/private.list" || true
  apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/private.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
  )
  # As root, apt would hand the downloads to its own user, who cannot write here.
  [ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" -qq update
fi
for package in "${missing[@]}"; do
  echo "  fetching the source of $package"
  download=$(mktemp -d "$sources/.download.XXXXXX")
  apt-get "${apt_options[@]}" source --print-uris "$package" | grep "^'" >"$download/uris"
  (cd "$download" && apt-get "${apt_options[@]}" -qq source --download-only "$package" >/dev/null 2>&1) || true
  # Every file but an upstream signature must be there with apt's hash.
  while read -r _ name _ hash; do
    case "$name" in *.asc) continue ;; esac
    echo "${hash#SHA256:}  $download/$name" | sha256sum --quiet -c - ||
      {
        echo "$package: $name is missing or does not match its hash" >&2
        exit 1
      }
  done <"$download/uris"
  (cd "$download" && dpkg-source --no-check -x ./*.dsc >/dev/null)
  for tree in "$download"/*/; do mv "$tree" "$sources/$package-$(basename "$tree" | sed 's/^[^-]*-//')"; done
  rm -rf "$download"
done
source_of() { ls -d "$sources/$1"-*/ | head -n 1; }

# --- Toolchains --------------------------------------------------------------
rm -rf "$prefix" "$work/build-$target"
mkdir -p "$prefix"
case "$target" in
  linux)
    host=$(gcc -dumpmachine)
    cmake_configure=(cmake)
    configure_wrapper=()
    make_wrapper=()
    export CC=gcc CXX=g++ AR=ar
    # Static libraries go into position-independent programs.
    export CFLAGS="-O2 -fPIC" CXXFLAGS="-O2 -fPIC"
    ;;
  windows)
    host=x86_64-w64-mingw32
    cmake_configure=(cmake -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    configure_wrapper=()
    make_wrapper=()
    export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
    # FLAC's headers mark its functions as DLL imports unless told otherwise.
    export CFLAGS="-O2 -DFLAC__NO_DLL" CXXFLAGS="-O2 -DFLAC__NO_DLL"
    ;;
  web)
    host=wasm32-unknown-linux  # the names the libraries' configure scripts know
    # Emscripten's toolchain file, with Node.js to run the checks' programs
    # as this Emscripten's output needs it (emcmake's choice passes an option
    # today's Node.js refuses, and with its fetch the output cannot load).
    cmake_configure=(cmake -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
      "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" -DCMAKE_FIND_ROOT_PATH="$prefix")
    configure_wrapper=(emconfigure)
    make_wrapper=(emmake)
    export CFLAGS="-O2" CXXFLAGS="-O2"
    # Debian's Emscripten finds its JavaScript modules (acorn) there.
    export NODE_PATH=/usr/share/nodejs
    ;;
esac
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=""
# The libraries' own file names (their assertions' and messages') as
# "mpg123-1.31.2/src/libmpg123/id3.c", not under this checkout: the same
# programs from every checkout, and no builder's folders in them.
export CFLAGS="$CFLAGS -ffile-prefix-map=$sources/= -ffile-prefix-map=$work/=" \
  CXXFLAGS="$CXXFLAGS -ffile-prefix-map=$sources/= -ffile-prefix-map=$work/="

failed() { # the build's log
  tail -n 30 "$1" >&2
  exit 1
}

# One line a library, as each takes a while.
built() { # name, seconds it started at
  echo "  $1: $((SECONDS - $2)) s"
}

with_cmake() { # name, then options
  local name=$1 && shift
  local build=$work/build-$target/$name started=$SECONDS
  "${cmake_configure[@]}" -S "$(source_of "$name")" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >"$build.log" 2>&1 ||
    failed "$build.log"
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 && cmake --install "$build" >>"$build.log" 2>&1 ||
    failed "$build.log"
  built "$name" "$started"
}

with_autotools() { # name, then configure's options
  local name=$1 && shift
  local build=$work/build-$target/$name started=$SECONDS
  mkdir -p "$build"
  (
    cd "$build"
    "${configure_wrapper[@]}" "$(source_of "$name")/configure" --host="$host" --prefix="$prefix" \
      --disable-shared --enable-static "$@" &&
      "${make_wrapper[@]}" make -j "$jobs" && make install
  ) >"$build.log" 2>&1 ||
    failed "$build.log"
  built "$name" "$started"
}

# --- The libraries, each with its own build, without programs, tests or docs -
mkdir -p "$work/build-$target"
with_cmake libogg -DINSTALL_DOCS=OFF
with_cmake libvorbis
# WebAssembly has no stack protection to link.
with_cmake flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON "-DWITH_STACK_PROTECTOR=$([ "$target" = web ] && echo OFF || echo ON)"
# Opus's release tarball lacks a file its CMake build needs. Its plain C on
# every target: its vector code sums in another order.
opus_options=(--disable-asm --disable-intrinsics --disable-rtcd)
[ "$target" != web ] || opus_options+=(--disable-stack-protector)
with_autotools opus --disable-doc --disable-extra-programs "${opus_options[@]}"
# mpg123's own build; its CMake port gives a library that hangs on MP3
# files under Windows. Its decoders are quiet from the start: it would print
# warnings of its own to standard error, with no file name, between the
# programs' lines (on Linux the programs make the system's library quiet).
# A damaged stretch is skipped to the next frame however long it is (the
# default gives up after 1,024 bytes, and a salvage kept 6 s of a 20 s file
# with 4,000 bytes gone bad in its middle). libsndfile asks for no change of
# stream within a file, which the library grants by ending the track at the
# first header unlike the first frame's: in a damaged stretch that is any
# chance look-alike (a salvage kept 7.5 s of 20). Such a header is skipped as
# the junk it is, and the search for the next frame goes on.
frame=$(source_of mpg123)/src/libmpg123/frame.c
parse=$(source_of mpg123)/src/libmpg123/parse.c
sed -i -e 's/^\(\s*\)mp->flags = 0;$/\1mp->flags = MPG123_QUIET;/' \
  -e 's/^\(\s*\)mp->resync_limit = 1024;$/\1mp->resync_limit = -1;/' "$frame"
sed -i -e '/Frankenstein coming for you/{n;s/^\(\s*\)return 0;$/\1{ ret = wetwork(fr, \&newhead); JUMP_CONCLUSION(ret); goto read_frame_bad; }/}' \
  "$parse"
grep -q "mp->flags = MPG123_QUIET;" "$frame" && grep -q "mp->resync_limit = -1;" "$frame" &&
  grep -A1 "Frankenstein coming for you" "$parse" | grep -q "ret = wetwork(fr, &newhead);" || {
  echo "mpg123: its default flags, its resync limit and its end at a changed header are no longer where" \
    "this script changes them" >&2
  exit 1
}
# Its configure adds -ffast-math, which lets each compiler round its own way
# (GCC's and Emscripten's decodings differed in 3 of 4 samples); taken back.
CFLAGS="$CFLAGS -fno-fast-math" with_autotools mpg123 --disable-components --enable-libmpg123 --with-cpu=generic \
  --disable-modules
with_autotools lame --disable-frontend --disable-decoder --disable-gtktest
# FLAC and Opus build with stack protection, which MinGW keeps in a library
# of its own that their pkg-config files do not name.
if [ "$target" = windows ]; then sed -i 's/^Libs.private:.*/& -lssp/' "$prefix"/lib/pkgconfig/{flac,opus}.pc; fi
# libsndfile gives an Ogg Vorbis file its closing only once the headers have
# been read: each one whose headers are damaged leaked libvorbis's setup
# (5.8 KB a file, over 100 MB in a batch of 20,000). Given it first.
# libsndfile keeps the reason the last open failed in globals of the whole
# process, which every open clears: one thread's failure read another's
# reason, or none, unless the programs opened one file at a time (a lock
# held while headers are read, and an Ogg file's end sought). Each thread
# keeps its own.
library=$(source_of libsndfile)/src
sed -i -e 's/^int\tsf_errno = 0 ;$/_Thread_local int\tsf_errno = 0 ;/' \
  -e 's/^static char\t\(sf_parselog\|sf_syserr\) \[/static _Thread_local char\t\1 [/' "$library/sndfile.c"
sed -i 's/^extern int sf_errno ;$/extern _Thread_local int sf_errno ;/' "$library/windows.c"
[ "$(grep -c '^\(static \)\?_Thread_local ' "$library/sndfile.c")" = 3 ] &&
  grep -q '^extern _Thread_local int sf_errno ;$' "$library/windows.c" || {
  echo "libsndfile: its error globals are no longer where this script makes them per thread" >&2
  exit 1
}
vorbis_codec=$(source_of libsndfile)/src/ogg_vorbis.c
sed -i 's/^\tpsf->codec_data = vdata ;$/\tpsf->codec_data = vdata ; psf->codec_close = vorbis_close ;/' "$vorbis_codec"
grep -q "psf->codec_data = vdata ; psf->codec_close = vorbis_close ;" "$vorbis_codec" || {
  echo "libsndfile: its Ogg Vorbis opening is no longer as this script mends it" >&2
  exit 1
}
with_cmake libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF \
  -DINSTALL_MANPAGES=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON
# libsoxr calls its FFTs through a table of one pointer type, cast to each
# call's own; the portable FFT's entries are declared with fewer parameters
# than they are called with. C on a PC lets that pass; WebAssembly checks a
# call's type against the function's and stops the program. Each entry is
# given the parameters it is called with.
for file in "$(source_of libsoxr)"/src/fft4g{32,64}.c; do
  sed -i -e 's/^static void \* null(void) {return 0;}$/static void * null(int length) {(void)length; return 0;}/' \
    -e 's/^static void nothing(void) {}$/static void nothing(void * setup) {(void)setup;}\
static void no_reorder(int length, void * setup, void * H, void * scratch) {(void)length; (void)setup; (void)H; (void)scratch;}/' \
    -e 's/^\(static void \(forward \|backward\)(int length, void \* setup, double \* H\)) {\(.*\)}$/\1, void * scratch) {\3 (void)scratch;}/' \
    -e '/(fn_t)multiplier,/{n;s/(fn_t)nothing,/(fn_t)no_reorder,/}' "$file"
  [ "$(grep -c 'void \* scratch) {\|(fn_t)no_reorder,\|null(int length)' "$file")" -eq 5 ] || {
    echo "libsoxr: $(basename "$file") is no longer as this script mends it" >&2
    exit 1
  }
done
with_cmake libsoxr -DBUILD_EXAMPLES=OFF -DBUILD_LSR_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
# libsoxr writes no pkg-config file for Windows; the one it writes elsewhere.
[ -e "$prefix/lib/pkgconfig/soxr.pc" ] || cat >"$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: $(basename "$(source_of libsoxr)" | sed 's/^libsoxr-//')
Libs: -L\${prefix}/lib -lsoxr
Libs.private: -lm
Cflags: -I\${prefix}/include
EOF
with_cmake cli11 -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF

# musl's mathematical functions, compiled against the target's own headers:
# its internal header comes after the C library's math.h, whose reserved
# names (glibc declares __sin and the like) its kernels are renamed from;
# MinGW lacks two headers it includes, which say nothing it needs.
math_started=$SECONDS
musl=$(source_of musl)
math_build=$work/build-$target/musl-math
rm -rf "$math_build" && mkdir -p "$math_build/include" "$math_build/headers" "$math_build/objects"
cat >"$math_build/include/libm.h" <<EOF
#include <stdint.h>
#include <float.h>
#include <math.h>
#define __sin musl_kernel_sin
#define __cos musl_kernel_cos
#define __tan musl_kernel_tan
#define __sinl musl_kernel_sinl
#define __cosl musl_kernel_cosl
#define __tanl musl_kernel_tanl

#include "$musl/src/internal/libm.h"
EOF
if [ "$target" = windows ]; then
  : >"$math_build/headers/features.h"
  printf '#define __LITTLE_ENDIAN 1234\n#define __BIG_ENDIAN 4321\n#define __BYTE_ORDER __LITTLE_ENDIAN\n' \
    >"$math_build/headers/endian.h"
fi
objects=()
for name in acos acosf asin asinf atan atanf atan2 atan2f cos cosf sin sinf tan tanf sincos sincosf exp expf exp2 \
  exp2f expm1 expm1f log logf log10 log10f log1p log1pf log2 log2f pow powf cosh coshf sinh sinhf tanh tanhf acosh \
  acoshf asinh asinhf atanh atanhf cbrt cbrtf hypot hypotf __cos __sin __tan __cosdf __sindf __tandf __rem_pio2 \
  __rem_pio2f __rem_pio2_large __expo2 __expo2f exp_data log_data log2_data pow_data exp2f_data logf_data \
  log2f_data powf_data __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero __math_oflowf \
  __math_uflowf __math_xflowf __math_invalidf __math_divzerof; do
  # shellcheck disable=SC2086 # the flags are words
  "${CC:-emcc}" $CFLAGS -std=gnu99 -ffp-contract=off -D_DEFAULT_SOURCE -Dhidden= -I"$math_build/include" -I"$musl/src/internal" \
    -I"$musl/arch/generic" -I"$math_build/headers" -c "$musl/src/math/$name.c" -o "$math_build/objects/$name.o" \
    >>"$math_build.log" 2>&1 || failed "$math_build.log"
  objects+=("$math_build/objects/$name.o")
done
"${AR:-emar}" rcs "$prefix/lib/libsame_math.a" "${objects[@]}"
built musl "$math_started"

# Each library's copyright and licence, as Debian's source package states
# them, for what the programs carry (a static program is a copy of each).
mkdir -p "$prefix/share/licences"
for package in "${packages[@]}"; do
  cp "$(source_of "$package")/debian/copyright" "$prefix/share/licences/$package.txt"
done

# --- A prefix that works wherever it is unpacked -------------------------------
# The cache serves every checkout on the machine, so nothing in the prefix may
# name this one: pkg-config files find the prefix from their own folder, CMake
# files from theirs, and libtool's archives, which nothing here reads, go.
find "$prefix" -name '*.la' -delete
relocate() { # file, then the text that stands for the file's own folder
  local up
  up=$(realpath --relative-to="$(dirname "$1")" "$prefix")
  OLD=$prefix NEW="$2/$up" perl -pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/g' "$1"
}
while IFS= read -r file; do
  case "$file" in
    *.pc) relocate "$file" '${pcfiledir}' ;;
    *.cmake) relocate "$file" '${CMAKE_CURRENT_LIST_DIR}' ;;
  esac
done < <(grep -rlIF -- "$prefix" "$prefix" || true)
left=$(grep -rlIF -- "$prefix" "$prefix" || true)
if [ -n "$left" ]; then
  echo "third-party libraries for $target: these files still name $prefix:" $left >&2
  exit 1
fi

for package in "${packages[@]}"; do basename "$(source_of "$package")"; done >"$stamp"
mkdir -p "$cache"
tar -czf "$cached.partial" -C "$prefix" . && mv "$cached.partial" "$cached"
echo "third-party libraries for $target: built in $((SECONDS - started)) s into $prefix"

#!/usr/bin/env bash
# Builds the tag reader's libFuzzer harness with clang-14 (address and
# undefined-behaviour sanitizers) outside the main build and runs it.
#
# Usage: tests/fuzz/run.sh [SECONDS] [WORKDIR]
#   SECONDS  how long to fuzz (default 60)
#   WORKDIR  build files, corpus and crash artifacts (default build/fuzz)
#
# TagLib itself is built from Debian's source package with the same
# instrumentation, so that the fuzzer is guided by TagLib's branches and the
# sanitizers see TagLib's own buffers; the source comes through apt with a
# private list folder, leaving the system's apt set-up alone. Set
# ORVINA_FUZZ_SYSTEM_TAGLIB=1 to link the installed libtag instead (no
# network, but the fuzzer is then nearly blind inside TagLib).
set -euo pipefail
seconds="${1:-60}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="${2:-$source_dir/build/fuzz}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
compiler=clang++-14

taglib_flags=()
if [ "${ORVINA_FUZZ_SYSTEM_TAGLIB:-0}" = 1 ]; then
  taglib_flags=($(pkg-config --cflags --libs taglib))
else
  prefix="$work/taglib-install"
  if [ ! -f "$prefix/lib/libtag.a" ]; then
    # Debian's TagLib source uses the system's utf8cpp headers (scripts/deps.sh test).
    if [ ! -f /usr/include/utf8cpp/utf8.h ]; then
      echo "libutfcpp-dev is missing: run scripts/deps.sh test" >&2
      exit 1
    fi
    apt_dir="$work/apt"
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$work/taglib-source"
    : > "$apt_dir/empty.list"
    cat > "$apt_dir/parts/debian-source.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt_options=(-o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::Etc::SourceList=$apt_dir/empty.list"
                 -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" update -qq
    version="$(dpkg-query -W -f='${Version}' libtag1v5 2>/dev/null || true)"
    (cd "$work/taglib-source" && apt-get "${apt_options[@]}" source -qq "taglib${version:+=$version}")
    taglib_tree="$(find "$work/taglib-source" -mindepth 1 -maxdepth 1 -type d -name 'taglib-*' | head -n 1)"
    instrument="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link"
    cmake -S "$taglib_tree" -B "$work/taglib-build" -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/taglib-configure.log"
    cmake --build "$work/taglib-build" -j2 > "$work/taglib-build.log"
    cmake --install "$work/taglib-build" > /dev/null
  fi
  taglib_flags=(-I"$prefix/include" "$prefix/lib/libtag.a" -lz)
fi

echo "Building the harness"
"$compiler" -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -I"$source_dir" \
  "$source_dir/tests/fuzz/tag_reader_fuzz.cpp" "$source_dir/host/import/tag_reader.cpp" "$source_dir/host/import/tag_stream.cpp" "$source_dir/host/import/tag_nesting.cpp" "$source_dir/host/base/result.cpp" \
  "${taglib_flags[@]}" -o "$work/tag_reader_fuzz"

corpus="$work/corpus"
if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
  echo "Generating the seed corpus"
  mkdir -p "$corpus"
  /usr/bin/python3 "$source_dir/tests/fixtures/make_audio_fixtures.py" "$work/fixtures" > /dev/null
  find "$work/fixtures" -type f -size -1M ! -name '*.json' ! -name '*.expected-cover' -exec cp {} "$corpus/" \;
fi

mkdir -p "$work/artifacts"
echo "Fuzzing for $seconds s; crashes go to $work/artifacts"
"$work/tag_reader_fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 -artifact_prefix="$work/artifacts/" -print_final_stats=1

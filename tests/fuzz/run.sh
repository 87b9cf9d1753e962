#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang-14 (address and undefined-behaviour
# sanitizers) outside the main build and runs each for a bounded time: the tag
# reader, the library.json decoder, the catalogue answer decoder and the
# bridge message decoder. Not part of ./test.sh.
#
# Usage: tests/fuzz/run.sh [SECONDS] [WORKDIR] [TARGET...]
#   SECONDS  how long to fuzz each target (default 60)
#   WORKDIR  build files, corpora and crash artifacts (default build/fuzz)
#   TARGET   tag_reader, index_decoder, catalogue_answer, bridge_message
#            (default: all four)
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
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tag_reader index_decoder catalogue_answer bridge_message)
mkdir -p "$work"
work="$(cd "$work" && pwd)"
compiler=clang++-14

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$source_dir")
json_sources=("$source_dir/common/base/json_input.cpp" "$source_dir/common/base/json_reader.cpp"
              "$source_dir/common/base/result.cpp" "$source_dir/common/base/text.cpp")

# Runs one harness on its corpus (seeded from SEEDS when empty) for the time given.
fuzz() {
  local name="$1" seeds="$2"; shift 2
  local corpus="$work/corpus-$name"
  mkdir -p "$corpus" "$work/artifacts-$name"
  if [ -z "$(ls -A "$corpus")" ]; then cp "$seeds"/* "$corpus/"; fi
  echo "Fuzzing $name for $seconds s; crashes go to $work/artifacts-$name"
  "$work/${name}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts-$name/" -print_final_stats=1 "$@" 2>&1 | tee "$work/$name.log" | tail -n 12
}

for target in "${targets[@]}"; do
  case "$target" in
    index_decoder)
      "$compiler" "${flags[@]}" "$source_dir/tests/fuzz/index_decoder_fuzz.cpp" \
        "$source_dir/host/library/library_index.cpp" "$source_dir/host/library/track_store.cpp" \
        "$source_dir/host/library/text_pool.cpp" "${json_sources[@]}" -o "$work/index_decoder_fuzz"
      fuzz index_decoder "$source_dir/tests/fuzz/corpus/index" -max_len=65536 ;;
    catalogue_answer)
      "$compiler" "${flags[@]}" "$source_dir/tests/fuzz/catalogue_answer_fuzz.cpp" \
        "$source_dir/host/catalogue/catalogue_answer.cpp" "${json_sources[@]}" -o "$work/catalogue_answer_fuzz"
      fuzz catalogue_answer "$source_dir/tests/fuzz/corpus/catalogue" -max_len=65536 ;;
    bridge_message)
      "$compiler" "${flags[@]}" "$source_dir/tests/fuzz/bridge_message_fuzz.cpp" \
        "$source_dir/shell/bridge_message.cpp" "${json_sources[@]}" -o "$work/bridge_message_fuzz"
      fuzz bridge_message "$source_dir/tests/fuzz/corpus/bridge" -max_len=65536 ;;
    tag_reader) ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
done
[[ " ${targets[*]} " == *" tag_reader "* ]] || exit 0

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

echo "Building the tag reader harness"
"$compiler" "${flags[@]}" \
  "$source_dir/tests/fuzz/tag_reader_fuzz.cpp" "$source_dir/host/tags/tag_reader.cpp" "$source_dir/host/tags/tag_stream.cpp" "$source_dir/host/tags/tag_nesting.cpp" "$source_dir/host/tags/adts_audio.cpp" "$source_dir/host/tags/id3v2_repair.cpp" "$source_dir/common/base/result.cpp" "$source_dir/common/base/exact_read.cpp" "$source_dir/common/base/text.cpp" \
  "${taglib_flags[@]}" -o "$work/tag_reader_fuzz"

corpus="$work/corpus-tag_reader"
if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
  echo "Generating the seed corpus"
  mkdir -p "$corpus"
  /usr/bin/python3 "$source_dir/tests/fixtures/make_audio_fixtures.py" "$work/fixtures" > /dev/null
  find "$work/fixtures" -type f -size -1M ! -name '*.json' ! -name '*.expected-cover' -exec cp {} "$corpus/" \;
fi

fuzz tag_reader "$corpus" -max_len=262144

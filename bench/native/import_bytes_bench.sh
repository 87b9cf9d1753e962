#!/usr/bin/env bash
# Import speed beside cp, and beside cp followed by sha256sum, on the same
# ~1 GiB of files in one run; then the peak memory of importing one 750 MiB
# file. The files are imported as one pick, as the app imports them: the
# import flushes each group of files to disk before listing it, so "cp+sync"
# is shown as well for a like-for-like durable copy.
#
# Usage: bench/native/import_bytes_bench.sh BUILD_DIR [WORKDIR]
#   BUILD_DIR  a configured build folder (the bench target is built here)
#   WORKDIR    scratch space, about 4 GiB free needed (default: a new folder in /var/tmp)
set -euo pipefail
build="${1:?usage: import_bytes_bench.sh BUILD_DIR [WORKDIR]}"
work="${2:-$(mktemp -d /var/tmp/orvina-import-bench-XXXXXX)}"
cmake --build "$build" --target import_bytes_bench orvina-tag-reader -j2 > /dev/null
bench="$build/bench/import_bytes_bench"
# Tags are read by the helper process, which lives at the top of the build folder.
export ORVINA_TAG_READER="$build/orvina-tag-reader"
trap 'rm -rf "$work"' EXIT

sources="$work/sources"
mkdir -p "$sources"
# Eight files of 128 MiB of random bytes: incompressible, like audio.
for i in 1 2 3 4 5 6 7 8; do
  head -c $((128 * 1024 * 1024)) /dev/urandom > "$sources/track$i.flac"
done
total_mib=$(( $(du -sb "$sources" | cut -f1) / 1048576 ))
cat "$sources"/* > /dev/null  # warm the page cache so that every contender reads from memory

seconds() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$end - $start" | bc -l; }

rounds="${ORVINA_BENCH_ROUNDS:-3}"
echo "files: 8 x 128 MiB ($total_mib MiB), $rounds rounds, best of each"
best_import=999; best_copy=999; best_cp=999; best_cp_sync=999; best_cp_sha=999
for round in $(seq "$rounds"); do
  rm -rf "$work/library" "$work/copy"; sync
  line="$("$bench" "$sources" "$work/library")"
  import=$(echo "$line" | sed -E 's/.*seconds ([0-9.]+).*/\1/')
  rm -rf "$work/library"; sync

  mkdir -p "$work/library"
  line="$("$bench" "$sources" "$work/library" --copy-only)"
  copy_only=$(echo "$line" | sed -E 's/.*seconds ([0-9.]+).*/\1/')
  rm -rf "$work/library"; sync

  mkdir -p "$work/copy"
  cp_time=$(seconds cp "$sources"/* "$work/copy/")
  rm -rf "$work/copy"; sync

  mkdir -p "$work/copy"
  cp_sync_time=$(seconds sh -c "cp '$sources'/* '$work/copy/' && sync")
  rm -rf "$work/copy"; sync

  mkdir -p "$work/copy"
  cp_sha_time=$(seconds sh -c "cp '$sources'/* '$work/copy/' && sha256sum '$work/copy'/* > /dev/null")
  rm -rf "$work/copy"; sync

  printf 'round %d: import %.3f s   copy+hash only %.3f s   cp %.3f s   cp+sync %.3f s   cp+sha256sum %.3f s\n' \
    "$round" "$import" "$copy_only" "$cp_time" "$cp_sync_time" "$cp_sha_time"
  best_import=$(echo "if ($import < $best_import) $import else $best_import" | bc -l)
  best_copy=$(echo "if ($copy_only < $best_copy) $copy_only else $best_copy" | bc -l)
  best_cp=$(echo "if ($cp_time < $best_cp) $cp_time else $best_cp" | bc -l)
  best_cp_sync=$(echo "if ($cp_sync_time < $best_cp_sync) $cp_sync_time else $best_cp_sync" | bc -l)
  best_cp_sha=$(echo "if ($cp_sha_time < $best_cp_sha) $cp_sha_time else $best_cp_sha" | bc -l)
done
printf 'best:    import %.3f s   copy+hash only %.3f s   cp %.3f s   cp+sync %.3f s   cp+sha256sum %.3f s\n' \
  "$best_import" "$best_copy" "$best_cp" "$best_cp_sync" "$best_cp_sha"
printf 'import / (cp+sync) = %.2f   copy+hash only / cp = %.2f   import / (cp+sha256sum) = %.2f\n' \
  "$(echo "$best_import / $best_cp_sync" | bc -l)" "$(echo "$best_copy / $best_cp" | bc -l)" \
  "$(echo "$best_import / $best_cp_sha" | bc -l)"

# Peak memory of one file at the size limit (786,432,000 bytes).
rm -rf "$sources"; mkdir -p "$sources"
head -c 786432000 /dev/urandom > "$sources/large.wav"
echo "one 750 MiB file: $("$bench" "$sources" "$work/library")"

#!/usr/bin/env bash
# Disk used by an import of 1 GiB, with the library on the music's own btrfs
# file system (the import clones each file's extents) and on another one (it
# copies), both made in loop files. Needs root (losetup, mount) and
# btrfs-progs. Prints, for each way, how much the file system holding the
# library grew, what `btrfs filesystem du` counts as exclusive and shared in
# the library, and the import's time.
#
# Usage: bench/native/import_clone_bench.sh BUILD_DIR [WORKDIR]
set -euo pipefail
build="${1:?usage: import_clone_bench.sh BUILD_DIR [WORKDIR]}"
work="${2:-$(mktemp -d /var/tmp/orvina-clone-bench-XXXXXX)}"
cmake --build "$build" --target import_bytes_bench orvina-tag-reader -j2 > /dev/null
bench="$build/bench/import_bytes_bench"
export ORVINA_TAG_READER="$build/orvina-tag-reader"

mkdir -p "$work/music-fs" "$work/other-fs"
cleanup() {
  umount "$work/music-fs" 2>/dev/null || true
  umount "$work/other-fs" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for name in music other; do
  truncate -s 3G "$work/$name.img"
  mkfs.btrfs -q "$work/$name.img" > /dev/null
  mount -o loop "$work/$name.img" "$work/$name-fs"
done

# Eight files of 128 MiB of random bytes: incompressible, like audio.
mkdir -p "$work/music-fs/music"
for i in 1 2 3 4 5 6 7 8; do
  head -c $((128 * 1024 * 1024)) /dev/urandom > "$work/music-fs/music/track$i.flac"
done
sync

used_mib() { sync; btrfs filesystem sync "$1" > /dev/null; df -B1 --output=used "$1" | tail -1 | awk '{printf "%.1f", $1 / 1048576}'; }

measure() {  # way, library folder, file system holding it
  local way="$1" library="$2" fs="$3" before after line
  before=$(used_mib "$fs")
  line="$("$bench" "$work/music-fs/music" "$library")"
  after=$(used_mib "$fs")
  echo "$way: file system grew $(echo "$after - $before" | bc -l) MiB; $line"
  btrfs filesystem du -s --mbytes "$library" | tail -1 | awk '{print "  btrfs du (MiB): total " $1 ", exclusive " $2 ", shared " $3}'
  echo "  du: $(du -sm "$library" | cut -f1) MiB; filefrag of one copy: $(filefrag -v "$library"/*.flac 2>/dev/null | grep -c shared) extents marked shared"
}

echo "music: 8 x 128 MiB on a 3 GiB btrfs loop file; load $(cut -d' ' -f1-3 /proc/loadavg)"
measure "clone (library on the music's file system)" "$work/music-fs/library" "$work/music-fs"
measure "copy (library on another file system)" "$work/other-fs/library" "$work/other-fs"

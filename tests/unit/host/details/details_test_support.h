// Shared pieces of the details suites: a library folder in a temporary
// folder, filled with songs whose "files" say what a fake reader gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "host/library/library_folder.h"
#include "host/tags/tag_reader.h"
#include "tests/support/test_files.h"

namespace orvina::detailstest {

using orvina::testing::readFile;
using orvina::testing::TemporaryFolder;
using orvina::testing::writeFile;

// The id of the n-th made-up song (a valid digest form).
std::string songId(int n);

// Lists `count` songs (ids songId(0)…) in the library, each with a ".wav"
// file holding its number, which readNumberedSong turns into properties.
void addSongs(LibraryFolder& library, int first, int count);

// A reader for those files: track = number + 1, duration = 1000 × (number + 1) ms, codec "PCM".
Result<TagInfo> readNumberedSong(int fd, std::size_t maxPictureBytes = 0);

}  // namespace orvina::detailstest

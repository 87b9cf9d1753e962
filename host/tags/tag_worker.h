// The import's side of the tag-reading helper process (orvina-tag-reader).
// One long-lived helper is started on first use and reused for every file;
// each file is lent to it as a descriptor over a socket pair and answered
// within a deadline. A helper that crashes, exits, stalls past the deadline
// or answers nonsense is killed and reaped, that file gets an error, and the
// next file starts a new helper.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/base/result.h"
#include "host/tags/tag_reader.h"

namespace orvina {

inline constexpr const char* tagWorkerName = "orvina-tag-reader";

struct TagWorkerOptions {
    // From handing the file over to the whole answer. The parser reads at
    // most a few tens of megabytes, which takes well under a second.
    std::chrono::milliseconds deadline{10'000};
};

class TagWorker {
public:
    // `arguments` follow the helper's name on its command line.
    explicit TagWorker(std::string executable, TagWorkerOptions options = {}, std::vector<std::string> arguments = {});
    ~TagWorker();  // kills and reaps the helper
    TagWorker(const TagWorker&) = delete;
    TagWorker& operator=(const TagWorker&) = delete;

    // The tags of the file open as `fd`, or the parser's error, or why the
    // helper gave no answer ("tag reader: …"). Calls take turns.
    Result<TagInfo> read(int fd, std::size_t maxPictureBytes, TagRead what = TagRead::tagsOnly);

    // Whether the helper answers: the running one at once, else a new one
    // asked about an empty file. The error says, in the listener's words,
    // what is wrong ("cannot read tags: the tag reader … is missing").
    Result<void> ready();

    // The running helper's process id, or -1; for tests.
    pid_t helperProcess() const;

private:
    Result<void> start();
    void stop();
    void reapIfEnded();
    struct Exchange {
        Result<TagInfo> tags;
        bool helperFailed = false;  // no usable answer: the helper must go
        bool closed = false;        // it closed its end (exited or crashed)
    };
    Exchange exchange(int fd, std::size_t maxPictureBytes, TagRead what);

    const std::string executable_;
    const TagWorkerOptions options_;
    const std::vector<std::string> arguments_;
    mutable std::mutex mu_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// Where the helper is: beside the running executable (the build folder), then
// in ../libexec/orvina/ relative to it (an installed prefix). The variable
// ORVINA_TAG_READER, when set, names it instead (the test suites, whose
// executables live elsewhere). Empty when none exists.
std::string locateTagWorker();

// Where locateTagWorker looks, for messages: "/a and /b", or the variable's path.
std::string tagWorkerPlaces();

// Whether `error`, from TagWorker::read or readTags, says that the helper
// gave no answer (it crashed, exited, stalled or talked nonsense) rather than
// that the file has nothing to read: another read, by a new helper, may.
bool isTagReaderFailure(const Error& error);

// readTags lends Matroska files (gst_tag_reader.h) to a second helper, the
// same program started in its GStreamer mode; every other file to the first.

// Whether the process's helper (the one readTags uses) can read tags now;
// the error names what is missing or broken. Cheap while a helper runs.
Result<void> tagReaderReady();

}  // namespace orvina

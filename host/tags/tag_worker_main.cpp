// orvina-tag-reader: the helper process that parses tags for the import.
// It is started by the import (tag_worker.cpp) with its end of a socket pair
// as descriptor 3, confines itself (tag_worker_sandbox.h), then answers one
// request per file: the file arrives as a descriptor with the request, the
// tags or the parser's error go back, and the descriptor is closed. It ends
// when the import closes its end. It opens no file and writes nothing but its
// answers; a file that crashes it costs only that file's tags.
//
// Started as "orvina-tag-reader --gstreamer" it reads the files TagLib
// cannot (Matroska) through GStreamer instead (gst_tag_reader.h): it loads
// GStreamer and its plugins first, then confines itself with a filter that
// also lets GStreamer's threads run.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "common/base/exact_read.h"
#include "host/tags/gst_tag_reader.h"
#include "host/tags/tag_reader.h"
#include "host/tags/tag_worker_protocol.h"
#include "host/tags/tag_worker_sandbox.h"

namespace {

using namespace orvina;

constexpr int requestSocket = 3;

// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool receiveAll(char* into, std::size_t size) { return receiveExactly(requestSocket, into, size) == Received::all; }

bool sendAll(const std::string& frame) {
    std::size_t done = 0;
    while (done < frame.size()) {
        ssize_t count = ::send(requestSocket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The first bytes of a request, with the file's descriptor (or -1 when none came).
bool receivePrefix(char (&prefix)[4], int& fd) {
    fd = -1;
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{prefix, sizeof prefix};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count;
    do {
        count = ::recvmsg(requestSocket, &message, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
    }
    return receiveAll(prefix + count, sizeof prefix - static_cast<std::size_t>(count));
}

}  // namespace

int main(int argc, char** argv) {
    const bool gstreamer = argc > 1 && std::string_view(argv[1]) == tagworker::gstreamerArgument;
    if (gstreamer) {
        tagworker::closeUnwantedDescriptors(requestSocket);
        if (!prepareGStreamerReading().ok()) return 5;
    }
    auto confined = tagworker::confine(requestSocket, gstreamer ? tagworker::Filter::gstreamer : tagworker::Filter::taglib);
    if (!confined.ok()) return 3;
    for (;;) {
        char prefix[4];
        int fd = -1;
        if (!receivePrefix(prefix, fd)) return 0;
        auto length = tagworker::frameLength(std::string_view(prefix, sizeof prefix));
        if (!length.ok()) return 4;
        std::string body(length.value(), '\0');
        if (!receiveAll(body.data(), body.size())) return 0;
        auto request = tagworker::decodeFrameBody(body);
        Result<TagInfo> tags = makeError("no tags");
        if (request.ok() && fd >= 0) {
            auto maxPictureBytes = tagworker::maxPictureBytesOf(request.value());
            if (maxPictureBytes.ok()) {
                tagworker::limitCpuForOneFile();
                if (gstreamer)
                    tags = parseWithGStreamer(fd, maxPictureBytes.value());
                else if (tagworker::readKindOf(request.value()) == TagRead::song)
                    tags = parseSong(fd, maxPictureBytes.value());
                else
                    tags = parseTags(fd, maxPictureBytes.value());
                if (tags.ok() && !tags.value().tagged && tagworker::readKindOf(request.value()) != TagRead::song)
                    tags = makeError("no tags");
            }
        }
        if (fd >= 0) ::close(fd);
        if (!sendAll(tagworker::encodeFrame(tagworker::tagReply(tags)))) return 0;
    }
}

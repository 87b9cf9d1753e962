// The library as it opens on a thread of its own while the window and the
// page start: reading and decoding library.json and replaying its journal
// take about half a second at 20,000 songs, which nothing of the window or
// the page's first frame needs. Whatever reads the library or its details
// asks wait() for it, on its own thread (a bound method's, a media
// request's, a drop's), never on the main thread, which would hold back
// the window and the page for as long as the open takes.
#pragma once

#include <future>
#include <memory>

#include "common/base/result.h"
#include "host/details/details_service.h"
#include "host/library/library_folder.h"
#include "host/music_folders/music_folders.h"

namespace orvina {

// The opened library, the details database kept beside it and the music
// folders kept in sync with it (declared last, so that it stops first).
struct OpenedLibrary {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<DetailsService> details;
    std::unique_ptr<MusicFolders> musicFolders;
};

class LibraryOpening {
public:
    // Hands over the open's outcome and lets every waiting caller go on;
    // once only.
    void finish(Result<std::unique_ptr<OpenedLibrary>> outcome) {
        if (!outcome.ok()) {
            promise_.set_value(outcome.error());
            return;
        }
        opened_ = std::move(outcome.value());
        promise_.set_value(opened_.get());
    }

    // Blocks until finish() has run: the library, or why it could not be opened.
    Result<OpenedLibrary*> wait() const { return outcome_.get(); }

private:
    // Declared first, so that it outlives the promise and its waiters.
    std::unique_ptr<OpenedLibrary> opened_;
    std::promise<Result<OpenedLibrary*>> promise_;
    std::shared_future<Result<OpenedLibrary*>> outcome_ = promise_.get_future().share();
};

}  // namespace orvina

// An album's picture from the folder its songs are in, for songs whose tags
// carry none: the first of "cover", "folder", "front", "album", "albumart"
// and ".folder" with ".jpg", ".jpeg" or ".png" (in that order, letter case
// aside) that passes the same checks as an embedded cover (cover_check.h);
// without any such name, the folder's one picture, when it has exactly one.
// The folder is looked at once for all its songs: the last folder's answer
// is kept, and with it at most one picture.
#pragma once

#include <string>
#include <vector>

namespace orvina {

struct FolderPictureRefusal {
    std::string path;    // the picture's path
    std::string reason;  // "not a JPEG, PNG, GIF or WebP picture"
};

struct FolderPicture {
    std::string bytes;  // empty when the folder has no usable picture
    std::string type;   // "image/jpeg", "image/png", "image/gif" or "image/webp"
    std::string path;
    // The candidates looked at and refused, with why.
    std::vector<FolderPictureRefusal> refusals;
};

class FolderPictures {
public:
    // The picture for a song at `songPath`: its folder is `folderFd` when the
    // walk holds it open, else (-1) the folder that `songPath` names.
    const FolderPicture& pictureFor(int folderFd, const std::string& songPath);

private:
    std::string folder_;
    bool known_ = false;
    FolderPicture picture_;
};

// The folder's picture, looked up now; for tests.
FolderPicture findFolderPicture(int folderFd, const std::string& folderPath);

}  // namespace orvina

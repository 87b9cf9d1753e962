/*
 * Sorts a name by its lowercased extension: the media-type table is asked first, then five picture
 * extensions, and a name that matches neither is other.
 */
#include "host/import/path_kind.h"

#include "common/base/text.h"
#include "host/import/import_names.h"
#include "host/library/media_types.h"

namespace orvina {

PathKind pathKind(std::string_view name) {
    std::string extension = lowerAscii(pathExtension(name));
    if (!mediaTypeForExtension(extension).empty()) return PathKind::audio;
    for (std::string_view picture : {".jpg", ".jpeg", ".png", ".gif", ".webp"})
        if (extension == picture) return PathKind::picture;
    return PathKind::other;
}

}  // namespace orvina

// What an import does with a file it meets, decided by its name alone: the
// one place that routes a path, for folders walked and files picked alike.
#pragma once

#include <string_view>

namespace orvina {

enum class PathKind {
    audio,    // an extension of the media-type table: imported
    picture,  // .jpg, .jpeg, .png, .gif or .webp: an album's picture, neither imported nor skipped
    other,    // anything else: skipped as "not audio"
};

// `name` is a file name or a path; only its extension counts, in any case.
// Kinds that an import learns to take (playlists, say) get a kind of their
// own here and their route in ImportRun::visit.
PathKind pathKind(std::string_view name);

}  // namespace orvina

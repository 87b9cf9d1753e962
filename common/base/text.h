// Text as the host handles it, bytes that should be UTF-8: the length of the
// well-formed sequence at a position, decoding one, the text with every stray
// byte replaced, and ASCII letters lowered. Text from files, file names and
// the network may hold anything; these never fail, they tell or replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvina {

// Length of the well-formed UTF-8 sequence at `position` (1 to 4), or 0 when
// the bytes there are not one: overlong forms, surrogates, code points past
// U+10FFFF and truncated sequences are all refused. `position` must be
// inside `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t position);

// Decodes the sequence at `position`: its length as utf8SequenceLength gives
// it, with its code point in `codePoint` when the length is not 0.
std::size_t decodeUtf8(std::string_view text, std::size_t position, std::uint32_t& codePoint);

// `text` with every byte that is not part of a well-formed sequence replaced
// by U+FFFD, one for each such byte.
std::string validUtf8(std::string_view text);

// ASCII letters lowered; other bytes, UTF-8 included, left alone.
std::string lowerAscii(std::string_view text);

}  // namespace orvina

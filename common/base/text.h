// Text as the host handles it, bytes that should be UTF-8: the length of the
// well-formed sequence at a position, decoding one, the text with every stray
// byte replaced, and ASCII letters lowered. Text from files, file names and
// the network may hold anything; these never fail, they tell or replace.
// Also: white space trimmed from the ends of a text.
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

// Appends `codePoint` (at most U+10FFFF) encoded as UTF-8.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// `text` with every byte that is not part of a well-formed sequence replaced
// by U+FFFD, one for each such byte.
std::string validUtf8(std::string_view text);

// ASCII letters lowered; other bytes, UTF-8 included, left alone.
std::string lowerAscii(std::string_view text);

// Leading and trailing Unicode white space removed (ASCII space and
// controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Bytes that are not valid UTF-8 stop the trim.
std::string trimSpace(std::string_view text);

}  // namespace orvina

// SHA-256 digests as text. A local track's id, an artwork cache name and the
// single-instance lock's name are all lower-case hexadecimal digests, written
// by the helpers here and recognised by isSha256Hex.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvina {

// Lower-case hexadecimal of raw bytes.
std::string toHex(const unsigned char* bytes, std::size_t size);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// True for exactly 64 lower-case hexadecimal digits, the form sha256Hex gives.
// Only such ids ever become part of a file name in the library folder; an id
// in upper case is no stored track's, since every stored id is written in
// lower case.
bool isSha256Hex(std::string_view text);

}  // namespace orvina

// SHA-256 digests as text. A local track's id, an artwork cache name and the
// single-instance lock's name are all lower-case hexadecimal digests, written
// by the helpers here and recognised by isSha256Hex.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orvina {

// Lower-case hexadecimal of raw bytes.
std::string toHex(const unsigned char* bytes, std::size_t size);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// A SHA-256 digest fed a piece at a time, whose digest so far can be read
// without ending it: a file that only grows at its end is digested again by
// feeding the new bytes alone. A copy goes on from the same point.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept = default;
    Sha256& operator=(Sha256&&) noexcept = default;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest of everything fed so far, with `tail` after it (not fed),
    // as sha256Hex gives it; empty when the digest cannot be computed.
    std::string hexWith(std::string_view tail = {}) const;

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// True for exactly 64 lower-case hexadecimal digits, the form sha256Hex gives.
// Only such ids ever become part of a file name in the library folder; an id
// in upper case is no stored track's, since every stored id is written in
// lower case.
bool isSha256Hex(std::string_view text);

}  // namespace orvina

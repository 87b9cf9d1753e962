/*
 * Turns bytes into SHA-256 text through OpenSSL, in one call or piece by piece. The incremental
 * form keeps its state in one context pointer, and a null pointer marks failure: later updates
 * then do nothing and the digest reads as empty.
 */
#include "common/base/digest.h"

#include <openssl/evp.h>

namespace orvina {

std::string toHex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half comes first, so the byte 0x3A becomes "3a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    return toHex(digest, size);
}

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

// A context that failed to start stays null, and its digest is empty.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
}

// A failed source yields a failed copy, and so does a copy that OpenSSL cannot complete.
Sha256::Sha256(const Sha256& other) : context_(other.context_ ? EVP_MD_CTX_new() : nullptr) {
    if (context_ && EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1) context_.reset();
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) *this = Sha256(other);
    return *this;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // Dropping the context on an error keeps a digest with a gap in its input from ever being
    // given out.
    if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) context_.reset();
}

std::string Sha256::hexWith(std::string_view tail) const {
    // Finalising ends a context, so the tail and the final step go to a copy and this object can
    // be fed further.
    Sha256 copy(*this);
    copy.update(tail);
    if (!copy.context_) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(copy.context_.get(), digest, &size) != 1) return {};
    return toHex(digest, size);
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace orvina

// A pull reader of JSON text from outside the process, for decoders that put
// what they read straight into structures of their own instead of building a
// tree first: the library's index, whose tree took most of the time and
// memory of opening a large library. It obeys the same limits as
// parseJsonInput (json_input.h) and words its errors the same way, naming
// byte offsets but never quoting the input; the work is linear in the input
// and nothing recurses, however deep the nesting or many the keys.
//
// Texts are checked as they are read: well-formed UTF-8 only, escapes
// decoded (a lone surrogate half is refused), no raw control characters. A
// text without escapes is handed out as a view into the input, so reading
// one costs no allocation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/json_input.h"

namespace orvina {

class JsonReader {
public:
    enum class Token {
        beginObject,
        endObject,
        beginArray,
        endArray,
        key,      // a member's name, the value follows
        string,
        number,
        boolean,
        null,
        end,      // the input is used up and well formed
        failed,   // error() says why; every later call gives failed again
    };

    JsonReader(std::string_view bytes, const JsonInputLimits& limits = {},
               JsonTrailing trailing = JsonTrailing::reject);

    Token next();

    // The decoded text of the last key or string; valid until the next call.
    std::string_view text() const { return text_; }
    // The value of the last boolean.
    bool boolean() const { return boolean_; }
    // Offset of the last token's first byte.
    std::size_t offset() const { return tokenStart_; }
    // Containers open after the last token.
    std::size_t depth() const { return open_.size(); }

    // Reads past the rest of the value whose first token was `first`: the
    // whole container when it opened one, nothing otherwise. Gives `first`,
    // or failed.
    Token skipValue(Token first);

    // Reads to the end; gives end or failed. A decoder that refuses what it
    // read calls this first, so that an error in the text wins over its own.
    Token finish();

    const std::string& error() const { return error_; }

private:
    enum class Expect { value, valueOrArrayEnd, key, keyOrObjectEnd, afterValue, done };

    Token fail(std::string message);
    Token failAt(std::size_t offset);
    void skipSpace();
    Token readValue();
    Token afterValue(Token token);
    bool readString();
    bool readEscape(std::size_t& at);
    Token readNumber();
    Token readLiteral(std::string_view word, Token token, bool value);
    Token open(char kind, Token token);
    Token close(char kind, Token token);

    std::string_view bytes_;
    JsonInputLimits limits_;
    JsonTrailing trailing_;
    std::size_t at_ = 0;
    std::size_t tokenStart_ = 0;
    Expect expect_ = Expect::value;
    std::vector<char> open_;  // 'a' or 'o' for each container open
    std::string_view text_;
    std::string buffer_;      // a text with escapes, decoded
    bool boolean_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace orvina

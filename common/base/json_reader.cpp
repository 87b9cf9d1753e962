/*
 * Turns JSON text into a run of tokens that the caller pulls one at a time. next() skips white
 * space, decides from expect_ what may stand at at_, and hands over to the reader for that kind of
 * token, which moves at_ past it and sets expect_ for the following call. The stack open_
 * remembers whether each open container is an array or an object, so a level of nesting costs one
 * char rather than a call. Errors go through fail(), after which next() gives nothing but failed.
 * Texts and numbers come out as views, into the input or into the shared buffer_.
 */
#include "common/base/json_reader.h"

#include <charconv>
#include <cmath>

#include "common/base/text.h"

namespace orvina {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a number's text names a value too large for a double, which the
// tree parser refuses as well. Only numbers of 308 digits and more before
// the decimal point (the exponent counted) can be.
bool overflows(std::string_view number) {
    std::size_t at = number.front() == '-' ? 1 : 0;
    // Counts the digits before the decimal point once the exponent is applied; zeros straight
    // after the point count as negative. 0.001e311 gives -2 + 311 = 309, the same as 1e308.
    long magnitude = 0;
    bool leadingZeros = true;
    long fractionZeros = 0;
    bool fraction = false;
    for (; at < number.size() && number[at] != 'e' && number[at] != 'E'; ++at) {
        char c = number[at];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (leadingZeros && c == '0') {
            if (fraction) ++fractionZeros;
            continue;
        }
        if (leadingZeros) {
            leadingZeros = false;
            magnitude = fraction ? -fractionZeros : 0;
        }
        if (!fraction) ++magnitude;
    }
    if (leadingZeros) return false;  // zero
    if (at < number.size()) {
        long exponent = 0;
        bool negative = false;
        ++at;
        if (number[at] == '+' || number[at] == '-') negative = number[at++] == '-';
        for (; at < number.size(); ++at) {
            // The value stops growing at six digits, so a very long exponent cannot overflow the
            // long.
            if (exponent < 100'000) exponent = exponent * 10 + (number[at] - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    // Fewer than 308 digits always fit and more than 310 never do, as the largest double is about
    // 1.8e308. Those between, such as 1.7e308 and 1.9e308, have to be converted to tell.
    if (magnitude < 308) return false;
    if (magnitude > 310) return true;
    double value = 0;
    auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    return parsed.ec == std::errc::result_out_of_range || !std::isfinite(value);
}

// Where the UTF-8 sequence at `at` (known to be malformed) goes wrong: its
// lead byte, the first byte that cannot follow, or the end of the input, as
// the tree parser reports it.
std::size_t badUtf8Byte(std::string_view text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                         : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    // A stray continuation byte, or a lead that no valid sequence has, is itself the fault.
    if (length == 0) return at;
    // After four of the leads the second byte has a narrower range, which rules out overlong forms
    // (e0, f0), surrogates (ed) and values above U+10FFFF (f4). So ed a0 80 is reported at its a0.
    unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return text.size();
        unsigned char byte = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80) return at + i;
    }
    return at;
}

}  // namespace

// Only a view of the input is kept, so the bytes must outlive the reader and the texts taken from
// it. An input refused here shows as failed at the first next().
JsonReader::JsonReader(std::string_view bytes, const JsonInputLimits& limits, JsonTrailing trailing)
    : bytes_(bytes), limits_(limits), trailing_(trailing) {
    if (bytes_.size() > limits_.maxBytes) {
        fail("JSON input larger than " + std::to_string(limits_.maxBytes) + " bytes");
    } else if (bytes_.empty()) {
        fail("invalid JSON: empty input");
    } else if (bytes_.starts_with("\xEF\xBB\xBF")) {
        at_ = 3;  // a byte order mark, which the tree parser passes over too
    }
}

// The first error is kept and later ones are dropped. Giving back failed lets a caller report and
// leave in one statement.
JsonReader::Token JsonReader::fail(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_ = std::move(message);
    }
    return Token::failed;
}

JsonReader::Token JsonReader::failAt(std::size_t offset) {
    return fail("invalid JSON at byte " + std::to_string(offset));
}

void JsonReader::skipSpace() {
    while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
}

// For [1] the calls give beginArray, number, endArray and end, while expect_ goes from value to
// valueOrArrayEnd, then afterValue, and last done.
JsonReader::Token JsonReader::next() {
    if (failed_) return Token::failed;
    for (;;) {
        skipSpace();
        // Set again on the turn after a comma, so that offset() names the token and not the comma
        // before it.
        tokenStart_ = at_;
        switch (expect_) {
            case Expect::done:
                return Token::end;
            case Expect::valueOrArrayEnd:
                // An array may end here only straight after its opening bracket. After a comma
                // expect_ is plain value, so [1,] fails at byte 3.
                if (at_ < bytes_.size() && bytes_[at_] == ']') return close('a', Token::endArray);
                [[fallthrough]];
            case Expect::value:
                return readValue();
            case Expect::keyOrObjectEnd:
                if (at_ < bytes_.size() && bytes_[at_] == '}') return close('o', Token::endObject);
                [[fallthrough]];
            case Expect::key: {
                if (at_ >= bytes_.size() || bytes_[at_] != '"') return failAt(at_);
                if (!readString()) return Token::failed;
                // The colon is consumed along with the key, so a key without one fails before the
                // caller sees it.
                skipSpace();
                if (at_ >= bytes_.size() || bytes_[at_] != ':') return failAt(at_);
                ++at_;
                expect_ = Expect::value;
                return Token::key;
            }
            case Expect::afterValue: {
                if (open_.empty()) {
                    expect_ = Expect::done;
                    // White space is already skipped, so only other bytes count as trailing; with
                    // ignore they stay unread.
                    if (trailing_ == JsonTrailing::reject && at_ < bytes_.size()) return failAt(at_);
                    return Token::end;
                }
                if (at_ >= bytes_.size()) return failAt(at_);
                char c = bytes_[at_];
                if (c == ',') {
                    ++at_;
                    expect_ = open_.back() == 'a' ? Expect::value : Expect::key;
                    continue;
                }
                if (c == ']') return close('a', Token::endArray);
                if (c == '}') return close('o', Token::endObject);
                return failAt(at_);
            }
        }
    }
}

JsonReader::Token JsonReader::readValue() {
    if (at_ >= bytes_.size()) return failAt(at_);
    switch (bytes_[at_]) {
        case '{': return open('o', Token::beginObject);
        case '[': return open('a', Token::beginArray);
        case '"':
            if (!readString()) return Token::failed;
            return afterValue(Token::string);
        case 't': return readLiteral("true", Token::boolean, true);
        case 'f': return readLiteral("false", Token::boolean, false);
        case 'n': return readLiteral("null", Token::null, false);
        default:
            if (bytes_[at_] == '-' || isDigit(bytes_[at_])) return readNumber();
            return failAt(at_);
    }
}

JsonReader::Token JsonReader::afterValue(Token token) {
    expect_ = Expect::afterValue;
    return token;
}

JsonReader::Token JsonReader::open(char kind, Token token) {
    // Tested before pushing: a limit of 64 allows 64 open containers and refuses the 65th.
    if (open_.size() >= limits_.maxDepth)
        return fail("JSON nested deeper than " + std::to_string(limits_.maxDepth) + " levels");
    open_.push_back(kind);
    ++at_;
    expect_ = kind == 'a' ? Expect::valueOrArrayEnd : Expect::keyOrObjectEnd;
    return token;
}

// A closed container is itself a finished value, hence afterValue. Comparing the kind refuses
// mixed pairs such as [1}.
JsonReader::Token JsonReader::close(char kind, Token token) {
    if (open_.empty() || open_.back() != kind) return failAt(at_);
    open_.pop_back();
    ++at_;
    return afterValue(token);
}

JsonReader::Token JsonReader::readLiteral(std::string_view word, Token token, bool value) {
    // Compared byte by byte so that the error names the first wrong one: trux fails at its x.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (at_ + i >= bytes_.size() || bytes_[at_ + i] != word[i]) return failAt(at_ + i);
    at_ += word.size();
    boolean_ = value;
    return afterValue(token);
}

JsonReader::Token JsonReader::readNumber() {
    const std::size_t start = at_;
    auto digits = [&] {
        std::size_t first = at_;
        while (at_ < bytes_.size() && isDigit(bytes_[at_])) ++at_;
        return at_ > first;
    };
    if (bytes_[at_] == '-') ++at_;
    // A leading zero stands alone: in 01 the number ends after the 0, and the 1 is left for the
    // next call to judge.
    if (at_ < bytes_.size() && bytes_[at_] == '0') {
        ++at_;
    } else if (!digits()) {
        return failAt(at_);
    }
    if (at_ < bytes_.size() && bytes_[at_] == '.') {
        ++at_;
        if (!digits()) return failAt(at_);
    }
    if (at_ < bytes_.size() && (bytes_[at_] == 'e' || bytes_[at_] == 'E')) {
        ++at_;
        if (at_ < bytes_.size() && (bytes_[at_] == '+' || bytes_[at_] == '-')) ++at_;
        if (!digits()) return failAt(at_);
    }
    if (overflows(bytes_.substr(start, at_ - start))) return failAt(at_ - 1);
    // The number is handed out as written, through text(); converting it is left to the caller.
    text_ = bytes_.substr(start, at_ - start);
    return afterValue(Token::number);
}

// Plain text is only scanned, and becomes a view of the input. From the first escape on, the
// stretches between escapes are copied to buffer_ with the decoded characters, runStart marking
// where the uncopied stretch begins.
bool JsonReader::readString() {
    // at_ is on the opening quote.
    const std::size_t first = ++at_;
    bool escaped = false;
    std::size_t runStart = first;
    while (at_ < bytes_.size()) {
        // Unsigned, because bytes from 0x80 up would be negative where char is signed and would
        // pass for control characters below.
        unsigned char c = static_cast<unsigned char>(bytes_[at_]);
        if (c == '"') {
            if (escaped) {
                buffer_.append(bytes_.data() + runStart, at_ - runStart);
                text_ = buffer_;
            } else {
                text_ = bytes_.substr(first, at_ - first);
            }
            ++at_;
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                escaped = true;
                // This ends the life of any earlier text that was a view into the buffer.
                buffer_.clear();
            }
            buffer_.append(bytes_.data() + runStart, at_ - runStart);
            // readEscape moves at_ itself, past the whole escape, so the next stretch starts
            // there.
            if (!readEscape(at_)) return false;
            runStart = at_;
            continue;
        }
        if (c < 0x20) {
            failAt(at_);
            return false;
        }
        if (c < 0x80) {
            ++at_;
            continue;
        }
        std::size_t length = utf8SequenceLength(bytes_, at_);
        if (length == 0) {
            failAt(badUtf8Byte(bytes_, at_));
            return false;
        }
        at_ += length;
    }
    failAt(at_);
    return false;
}

bool JsonReader::readEscape(std::size_t& at) {
    // at is on the backslash.
    if (at + 1 >= bytes_.size()) {
        failAt(bytes_.size());
        return false;
    }
    char kind = bytes_[at + 1];
    char plain = 0;
    switch (kind) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: failAt(at + 1); return false;
    }
    if (plain) {
        buffer_ += plain;
        at += 2;
        return true;
    }
    // Reads four hex digits, failing at the first that is wrong or absent. Valid units are 0 to
    // 0xffff, so -1 cannot be mistaken for one.
    auto unit = [&](std::size_t from) -> long {
        long value = 0;
        for (std::size_t i = from; i < from + 4; ++i) {
            int digit = i < bytes_.size() ? hexValue(bytes_[i]) : -1;
            if (digit < 0) {
                failAt(std::min(i, bytes_.size()));
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    };
    long code = unit(at + 2);
    if (code < 0) return false;
    at += 6;
    if (code >= 0xdc00 && code <= 0xdfff) {
        failAt(at - 1);
        return false;
    }
    if (code >= 0xd800 && code <= 0xdbff) {
        if (at + 1 >= bytes_.size() || bytes_[at] != '\\' || bytes_[at + 1] != 'u') {
            failAt(std::min(at, bytes_.size()));
            return false;
        }
        long low = unit(at + 2);
        if (low < 0) return false;
        if (low < 0xdc00 || low > 0xdfff) {
            failAt(at + 5);
            return false;
        }
        at += 6;
        // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    appendUtf8(buffer_, static_cast<std::uint32_t>(code));
    return true;
}

// Call it straight after next() gave `first`, while that container is still the innermost one.
// Given a key it returns at once and the member's value remains to be read.
JsonReader::Token JsonReader::skipValue(Token first) {
    if (first != Token::beginObject && first != Token::beginArray) return first;
    const std::size_t outer = open_.size() - 1;
    // With `first` opened at depth 3, this reads until depth 2. What is skipped is still checked
    // in full.
    while (open_.size() > outer) {
        Token token = next();
        if (token == Token::failed) return token;
    }
    return first;
}

// May also be called once end was given, since the done state gives end again.
JsonReader::Token JsonReader::finish() {
    for (;;) {
        Token token = next();
        if (token == Token::end || token == Token::failed) return token;
    }
}

}  // namespace orvina

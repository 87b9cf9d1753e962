/*
 * Converts between seconds since 1970 and HTTP date text by integer arithmetic on a calendar of
 * 400-year cycles. Parsing tries three layouts in turn, each walking a Reader over the text from
 * its start and filling a Fields; range checks and the conversion to seconds come after a layout
 * has matched to the last character. Formatting splits the seconds into days and time of day, then
 * turns the days back into a calendar date.
 */
#include "common/http/http_date.h"

#include <array>
#include <cstdio>

namespace orvina::http {

namespace {

// The index is the weekday number, with Sunday as 0, which formatHttpDate relies on. Parsing
// discards it, so a weekday that disagrees with the date is not rejected.
constexpr std::array<std::string_view, 7> shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last, where it shifts no other month.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 gives the days before month m, with March as 0. For 6 November 1994, m is
    // 8, so this is 245 + 6 - 1 = 250; with era 4 and yearOfEra 394, dayOfEra is 144155 and the
    // result 4 * 146097 + 144155 - 719468 = 9075.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Taking the leap days out first keeps the last day of a cycle in its own year: day 146096
    // becomes 146096 - 100 + 4 - 1 = 145999, and 145999 / 365 is 399, not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Day 250 gives (1250 + 2) / 153 = 8, then day 250 - 245 + 1 = 6 and month 8 + 3 = 11. Values
    // 10 and 11 are January and February, for which the returned year gets its 1 back.
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : lengths[month - 1];
}

// A cursor over the text that consumes exact pieces and fixed-width numbers.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // position_ never passes the end, so substr cannot throw; a remainder that is too short simply
    // fails to match. A failed match consumes nothing, which lets oneOf and readAsctime try
    // alternatives.
    bool literal(std::string_view piece) {
        if (text_.substr(position_, piece.size()) != piece) return false;
        position_ += piece.size();
        return true;
    }
    // Exactly `width` digits.
    bool number(std::size_t width, unsigned& value) {
        if (position_ + width > text_.size()) return false;
        value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            char c = text_[position_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        position_ += width;
        return true;
    }
    template <std::size_t N>
    bool oneOf(const std::array<std::string_view, N>& names, unsigned& index) {
        for (std::size_t i = 0; i < N; ++i)
            if (literal(names[i])) {
                index = static_cast<unsigned>(i);
                return true;
            }
        return false;
    }
    bool atEnd() const { return position_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

struct Fields {
    std::int64_t year = 0;
    unsigned month = 0;  // 1 to 12
    unsigned day = 0, hour = 0, minute = 0, second = 0;
};

bool readTime(Reader& reader, Fields& fields) {
    return reader.number(2, fields.hour) && reader.literal(":") && reader.number(2, fields.minute) &&
           reader.literal(":") && reader.number(2, fields.second);
}

bool readMonth(Reader& reader, Fields& fields) {
    unsigned index = 0;
    if (!reader.oneOf(months, index)) return false;
    fields.month = index + 1;
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool readFixdate(std::string_view text, Fields& fields) {
    Reader reader(text);
    unsigned ignored = 0, year = 0;
    bool read = reader.oneOf(shortDays, ignored) && reader.literal(", ") && reader.number(2, fields.day) &&
                reader.literal(" ") && readMonth(reader, fields) && reader.literal(" ") && reader.number(4, year) &&
                reader.literal(" ") && readTime(reader, fields) && reader.literal(" GMT") && reader.atEnd();
    fields.year = year;
    return read;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool readRfc850(std::string_view text, Fields& fields) {
    Reader reader(text);
    unsigned ignored = 0, year = 0;
    bool read = reader.oneOf(longDays, ignored) && reader.literal(", ") && reader.number(2, fields.day) &&
                reader.literal("-") && readMonth(reader, fields) && reader.literal("-") && reader.number(2, year) &&
                reader.literal(" ") && readTime(reader, fields) && reader.literal(" GMT") && reader.atEnd();
    // Two-digit years: 70 to 99 are the 1900s, the rest the 2000s, as the
    // obsolete form has only been sent by servers since the 1990s.
    fields.year = year >= 70 ? 1900 + year : 2000 + year;
    return read;
}

// "Sun Nov  6 08:49:37 1994"
bool readAsctime(std::string_view text, Fields& fields) {
    Reader reader(text);
    unsigned ignored = 0, year = 0;
    bool read = reader.oneOf(shortDays, ignored) && reader.literal(" ") && readMonth(reader, fields) &&
                reader.literal(" ");
    if (!read) return false;
    // A day below 10 is padded with a second space: "Nov  6" takes this branch and reads one
    // digit, "Nov 16" takes the other and reads two.
    if (reader.literal(" ")) {
        if (!reader.number(1, fields.day)) return false;
    } else if (!reader.number(2, fields.day)) {
        return false;
    }
    read = reader.literal(" ") && readTime(reader, fields) && reader.literal(" ") && reader.number(4, year) &&
           reader.atEnd();
    fields.year = year;
    return read;
}

}  // namespace

std::string formatHttpDate(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so times before 1970 borrow a day: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, or 23:59:59 on 31 December 1969.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilDate date = civilFromDays(days);
    // 1970-01-01 was a Thursday.
    std::int64_t weekday = (days % 7 + 7 + 4) % 7;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT",
                  std::string(shortDays[static_cast<std::size_t>(weekday)]).c_str(), date.day,
                  std::string(months[date.month - 1]).c_str(), static_cast<long long>(date.year),
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    Fields fields;
    // A failed layout may leave some fields filled, so each retry starts from a fresh Fields.
    // "Sunday, 06-Nov-94" gets past "Sun" in readFixdate, fails at the comma and goes on to
    // readRfc850.
    if (!readFixdate(text, fields) && !readRfc850(text, (fields = Fields{})) && !readAsctime(text, (fields = Fields{})))
        return std::nullopt;
    // A leap second (":60") is accepted as the last second of its minute.
    if (fields.day < 1 || fields.day > daysInMonth(fields.year, fields.month) || fields.hour > 23 ||
        fields.minute > 59 || fields.second > 60)
        return std::nullopt;
    unsigned second = fields.second == 60 ? 59 : fields.second;
    return daysFromCivil(fields.year, fields.month, fields.day) * 86400 + fields.hour * 3600 + fields.minute * 60 +
           second;
}

}  // namespace orvina::http

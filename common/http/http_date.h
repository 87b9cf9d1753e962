// HTTP-date as RFC 9110 defines it: the IMF-fixdate form is sent, and all
// three forms (IMF-fixdate, the obsolete RFC 850 form and asctime) are read.
// Written by hand so that neither the locale nor the time zone can change it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvina::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since 1970-01-01 UTC.
std::string formatHttpDate(std::int64_t seconds);

// Seconds since 1970-01-01 UTC, or nullopt for text that is not an HTTP-date.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace orvina::http

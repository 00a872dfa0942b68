// The request that a web server hands to a CGI program, in its environment and on standard input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cgi {

constexpr uint64_t kLargestJsonBody = uint64_t{1} << 20;

/// A variable such as REQUEST_METHOD; empty when it is not set.
std::string Variable(const char* name);
/// Whether the request bears the machine's token, compared in constant time. Without a token on the machine
/// nobody is let in.
bool IsAuthorized();
/// The decoded value of a name of the query string.
std::optional<std::string> QueryValue(std::string_view name);
/// The length that the request announces for its body; 0 when it announces none.
uint64_t BodyLength();
/// Hands the body to `take` piece by piece. False when it ends early or `take` returns false.
bool ReadBody(const std::function<bool(std::string_view piece)>& take);
/// The whole body; nothing when it ends early or is longer than kLargestJsonBody.
std::optional<std::string> SmallBody();

} // namespace cgi

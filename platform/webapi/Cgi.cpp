/*
 * Reads a CGI request from the environment and standard input, and checks its bearer token against
 * the one in the machine's token file. Header and query values are looked up afresh on each call,
 * but the body is a stream that can be read only once. ReadBody does that reading, bounded by
 * BodyLength, and SmallBody collects its pieces into one string.
 */
#include "webapi/Cgi.h"

#include "core/Files.h"
#include "core/Text.h"
#include "sim/Description.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

namespace cgi {
namespace {

/// The time taken depends on the secret's length alone.
bool IsSecret(std::string_view offered, std::string_view secret)
{
    // A wrong length is noted here instead of returning early, and the loop still covers the whole
    // secret; volatile keeps the compiler from cutting it short.
    volatile unsigned difference = offered.size() != secret.size() ? 1 : 0;
    for (size_t i = 0; i < secret.size(); ++i) {
        difference =
            difference | static_cast<unsigned char>(secret[i] ^ (i < offered.size() ? offered[i] : 0));
    }
    return difference == 0;
}

std::string Decode(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        const char* digits = text.data() + i + 1;
        // Both digits must be there and be hexadecimal, or the '%' stays as it is: "%41" becomes
        // "A", while "%4" and "%4g" are kept.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
            decoded += static_cast<char>(byte);
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

} // namespace

std::string Variable(const char* name)
{
    return platform::OrEmpty(std::getenv(name));
}

bool IsAuthorized()
{
    constexpr std::string_view kScheme = "Bearer ";
    std::string token = platform::ReadFile(sim::kTokenFile).value_or("");
    // If the file holds only white space, find_last_not_of gives npos, and npos + 1 is 0, so
    // everything is erased and the request is refused.
    token.erase(token.find_last_not_of(" \t\r\n") + 1);
    const std::string header = Variable("HTTP_AUTHORIZATION");
    // The scheme is compared first, in any case; a match proves that the header has at least its 7
    // characters, without which substr could throw.
    return !token.empty() && strncasecmp(header.c_str(), kScheme.data(), kScheme.size()) == 0 &&
           IsSecret(std::string_view(header).substr(kScheme.size()), token);
}

std::optional<std::string> QueryValue(std::string_view name)
{
    for (const auto& pair : platform::Split(Variable("QUERY_STRING"), '&')) {
        // A pair without '=' is all name and has an empty value. Splitting comes before decoding,
        // so an encoded '&' or '=' stays part of its value.
        const size_t equals = std::min(pair.find('='), pair.size());
        if (Decode(pair.substr(0, equals)) == name) {
            return Decode(pair.substr(std::min(equals + 1, pair.size())));
        }
    }
    return std::nullopt;
}

uint64_t BodyLength()
{
    return platform::ToNumber<uint64_t>(Variable("CONTENT_LENGTH")).value_or(0);
}

bool ReadBody(const std::function<bool(std::string_view piece)>& take)
{
    char buffer[65536];
    for (uint64_t left = BodyLength(); left > 0;) {
        // Never asks for more than the announced length, as the server need not close standard
        // input after the body. A count of 0 here means that the body ended early.
        const ssize_t count = read(STDIN_FILENO, buffer, std::min<uint64_t>(left, sizeof buffer));
        if (count <= 0 || !take({buffer, static_cast<size_t>(count)})) {
            return false;
        }
        left -= count;
    }
    return true;
}

std::optional<std::string> SmallBody()
{
    std::string body;
    const auto append = [&](std::string_view piece) {
        body += piece;
        return true;
    };
    // The length is tested before anything is read. A request without a body gives an empty
    // string, not nullopt.
    return BodyLength() <= kLargestJsonBody && ReadBody(append) ? std::optional(body) : std::nullopt;
}

} // namespace cgi

#include "sim/disk/Archive.h"

#include "core/Text.h"

#include <sys/stat.h>

namespace sim {
namespace {

constexpr size_t kBlock = 512;

struct Span {
    size_t offset;
    size_t width;
};

constexpr Span kName{0, 100};
constexpr Span kMode{100, 8};
constexpr Span kSize{124, 12};
constexpr Span kChecksum{148, 8};
constexpr Span kType{156, 1};
constexpr Span kFolder{345, 155};

std::string_view TextOf(std::string_view header, Span span)
{
    const std::string_view field = header.substr(span.offset, span.width);
    return field.substr(0, field.find('\0'));
}

std::optional<uint64_t> NumberOf(std::string_view header, Span span)
{
    constexpr int kOctal = 8;
    std::string_view digits = TextOf(header, span);
    digits = digits.substr(0, digits.find_last_not_of(' ') + 1);
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), number, kOctal);
    return error == std::errc() && end == digits.end() ? std::optional(number) : std::nullopt;
}

/// tar skips a header that fails this, and looks for the next in what was meant as contents.
bool IsIntact(std::string_view header)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const bool isChecksum = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.width;
        sum += static_cast<unsigned char>(isChecksum ? ' ' : header[i]);
    }
    return NumberOf(header, kChecksum) == sum;
}

} // namespace

std::optional<ArchiveFiles> ReadFlatArchive(std::string_view archive)
{
    if (archive.size() % kBlock != 0) {
        return std::nullopt;
    }
    ArchiveFiles files;
    while (archive.find_first_not_of('\0') != std::string_view::npos) {
        const std::string_view header = archive.substr(0, kBlock);
        archive.remove_prefix(kBlock);
        const auto size = NumberOf(header, kSize);
        const auto mode = NumberOf(header, kMode);
        if (!IsIntact(header) || !size || *size > archive.size() || !mode ||
            !TextOf(header, kFolder).empty()) {
            return std::nullopt;
        }
        std::string_view name = TextOf(header, kName);
        const std::string_view type = TextOf(header, kType);
        // An archive that was made of "." begins with the folder itself.
        if (type == "5" && name == "./" && *size == 0 && (*mode & S_IRWXU) == S_IRWXU) {
            continue;
        }
        name.remove_prefix(name.starts_with("./") ? 2 : 0);
        const auto length = static_cast<size_t>(*size);
        if ((type != "0" && !type.empty()) || (*mode & (S_ISUID | S_ISGID)) != 0 ||
            !platform::IsName(name, "._+- ") || name.starts_with('.') ||
            !files.emplace(name, archive.substr(0, length)).second) {
            return std::nullopt;
        }
        archive.remove_prefix((length + kBlock - 1) / kBlock * kBlock);
    }
    // What is left is the end mark, which an archive that was cut short lacks.
    return archive.empty() ? std::nullopt : std::optional(files);
}

} // namespace sim

#include "core/Root.h"

#include "core/Text.h"

#include <climits>
#include <stdexcept>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;

std::string gRoot;

/// Walks the path as the kernel would after a chroot.
std::string Resolve(std::string_view path, bool followLast)
{
    const std::string& root = Root();
    std::string resolved = root;
    const auto parts = Split(path, '/');
    std::vector<std::string> pending(parts.rbegin(), parts.rend());
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == "..") {
            resolved.resize(std::max(root.size(), resolved.rfind('/')));
        }
        if (part == "." || part == "..") {
            continue;
        }
        std::string next = resolved + '/' + part;
        char target[PATH_MAX];
        const ssize_t length = pending.empty() && !followLast ? -1 : readlink(next.c_str(), target, PATH_MAX);
        if (length <= 0) {
            resolved = std::move(next);
            continue;
        }
        if (++links > kMaxLinks) {
            return {}; // no call finds the empty path
        }
        if (target[0] == '/') {
            resolved = root;
        }
        const auto linked = Split({target, static_cast<size_t>(length)}, '/');
        pending.insert(pending.end(), linked.rbegin(), linked.rend());
    }
    return resolved;
}

/// What follows a NUL would take part in the walk but not in the system call.
std::string_view UpToNul(std::string_view path)
{
    return path.substr(0, path.find('\0'));
}

} // namespace

void SetRoot(std::string folder)
{
    gRoot = std::move(folder);
}

const std::string& Root()
{
    if (gRoot.empty()) {
        throw std::logic_error("no machine has been opened");
    }
    return gRoot;
}

std::string HostPath(std::string_view path)
{
    return UpToNul(path).empty() ? std::string() : Resolve(UpToNul(path), true);
}

std::string HostLinkPath(std::string_view path)
{
    return UpToNul(path).empty() ? std::string() : Resolve(UpToNul(path), false);
}

} // namespace platform

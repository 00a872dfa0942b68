#include "core/Files.h"

#include "core/Root.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

Descriptor::~Descriptor()
{
    if (number_ >= 0) {
        const int error = errno;
        close(number_);
        errno = error;
    }
}

Descriptor Open(std::string_view path, int flags, int mode)
{
    const std::string hostPath = HostPath(path);
    Descriptor file(open(hostPath.c_str(), flags | O_CLOEXEC, mode));
    if (!file && errno == ENOENT && (flags & O_CREAT) != 0 && MakeFolders(path.substr(0, path.rfind('/')))) {
        return Descriptor(open(hostPath.c_str(), flags | O_CLOEXEC, mode));
    }
    return file;
}

Descriptor Lock(std::string_view path, int operation)
{
    Descriptor file = Open(path, O_RDONLY | O_CREAT);
    while (file && flock(file.Get(), operation) != 0) {
        if (errno != EINTR) {
            return Descriptor();
        }
    }
    return file;
}

std::string ReadAll(int descriptor)
{
    std::string text;
    char buffer[16384];
    for (ssize_t count = 0; (count = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, count);
    }
    return text;
}

bool WriteAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = write(descriptor, text.data(), text.size());
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(count);
    }
    return true;
}

bool FileExists(std::string_view path)
{
    return access(HostPath(path).c_str(), F_OK) == 0;
}

std::optional<std::string> ReadFile(std::string_view path)
{
    const Descriptor file = Open(path, O_RDONLY);
    return file ? std::optional(ReadAll(file.Get())) : std::nullopt;
}

bool WriteFile(std::string_view path, std::string_view text, int mode)
{
    const std::string draft = std::string(path) + ".new" + std::to_string(getpid());
    const Descriptor file = Open(draft, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (file && WriteAll(file.Get(), text) &&
        rename(HostLinkPath(draft).c_str(), HostLinkPath(path).c_str()) == 0) {
        return true;
    }
    RemoveFile(draft);
    return false;
}

bool AppendLine(std::string_view path, std::string line)
{
    line += '\n';
    const Descriptor file = Open(path, O_WRONLY | O_CREAT | O_APPEND);
    return file && WriteAll(file.Get(), line);
}

bool RemoveFile(std::string_view path)
{
    return unlink(HostLinkPath(path).c_str()) == 0;
}

bool MakeFolders(std::string_view path)
{
    // A machine whose folder was removed is not brought back by a job that outlived it.
    std::error_code error;
    if (!FileExists("/")) {
        return false;
    }
    std::filesystem::create_directories(HostPath(path), error);
    return !error;
}

} // namespace platform

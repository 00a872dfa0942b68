// The platform's own access to the machine's files. Every path is a path of the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

/// An open file descriptor, closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int number = -1) : number_(number) {}
    Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(number_, other.number_);
        return *this;
    }
    ~Descriptor();

    int Get() const { return number_; }
    explicit operator bool() const { return number_ >= 0; }

private:
    int number_;
};

/// With O_CREAT the folders on the way are made too.
Descriptor Open(std::string_view path, int flags, int mode = 0644);
/// Creates the file if need be and locks it with an flock operation. Empty when LOCK_NB found it taken.
Descriptor Lock(std::string_view path, int operation);
std::string ReadAll(int descriptor);
bool WriteAll(int descriptor, std::string_view text);

bool FileExists(std::string_view path);
std::optional<std::string> ReadFile(std::string_view path);
/// Replaces the file in one step: a reader sees the old text or the new one.
bool WriteFile(std::string_view path, std::string_view text, int mode = 0644);
/// Lines that several processes append do not mix.
bool AppendLine(std::string_view path, std::string line);
bool RemoveFile(std::string_view path);
bool MakeFolders(std::string_view path);

} // namespace platform

/*
 * Starts a program with its standard streams on memory files and collects its output and exit
 * status. Because the output goes to files and not pipes, a program that prints a lot never blocks
 * on a reader, and the output can be read while it runs. The constructor spawns the program;
 * Finish waits for it and then empties both files through Collect. The destructor ends a program
 * that was not finished.
 */
#include "support/Process.h"

#include <csignal>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {
namespace {

// The pointers lead into `texts`, which must outlive them. The null at the end marks the end of
// the list for posix_spawnp.
std::vector<char*> Pointers(const Texts& texts)
{
    std::vector<char*> pointers;
    for (const auto& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::string Contents(int file)
{
    std::string text(lseek(file, 0, SEEK_END), '\0');
    // A failed read gives -1, which becomes an empty text.
    text.resize(std::max<ssize_t>(pread(file, text.data(), text.size(), 0), 0));
    return text;
}

std::string TakeContents(int file)
{
    std::string text = Contents(file);
    // The program writes through the same file offset. Without the seek, its next output would
    // land behind a gap of zero bytes.
    if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot empty a program's output");
    }
    return text;
}

int FileHolding(const std::string& text)
{
    const int file = memfd_create("in", MFD_CLOEXEC);
    // pwrite leaves the offset at 0, so the program reads its input from the start.
    if (pwrite(file, text.data(), text.size(), 0) != std::ssize(text)) {
        throw std::runtime_error("cannot store a program's input");
    }
    return file;
}

} // namespace

Process::Process(const Texts& command, const EnvVars& variables, const std::string& input)
    : Process(command, variables, FileHolding(input))
{}

Process::Process(const Texts& command, const EnvVars& variables, int input)
    : out_(memfd_create("out", MFD_CLOEXEC)), err_(memfd_create("err", MFD_CLOEXEC))
{
    Texts environment;
    for (const auto& [name, value] : variables) {
        environment.push_back(name + '=' + value);
    }
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("KOVA_")) {
            environment.emplace_back(*variable);
        }
    }
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    // The duplicates lose the close-on-exec flag, so the program keeps its three streams while the
    // memory files' own descriptors close.
    posix_spawn_file_actions_adddup2(&streams, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&streams, out_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&streams, err_, STDERR_FILENO);
    const int error = posix_spawnp(&pid_, command[0].c_str(), &streams, nullptr, Pointers(command).data(),
                                   Pointers(environment).data());
    posix_spawn_file_actions_destroy(&streams);
    close(input);
    if (error != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
}

Process::~Process()
{
    // Finish sets pid_ to 0, so a program that was already waited for is not signalled.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        Finish();
    }
    close(out_);
    close(err_);
}

std::string Process::Output() const
{
    return Contents(out_);
}

Outcome Process::Finish()
{
    int status = 0;
    // Call this once for a process: with pid_ back at 0, waitpid would take any child of the
    // process group.
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return Collect(status);
}

Outcome Process::Collect(int waitStatus) const
{
    return {WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus), TakeContents(out_),
            TakeContents(err_)};
}

Texts OurProgram(const std::string& name, const Texts& arguments)
{
    // The kernel cannot start a program for another processor by itself.
    std::istringstream emulator(KOVA_EMULATOR);
    // Splits the emulator's command at white space, so "emu -L dir" becomes three words before the
    // program's path; a blank one adds none.
    Texts command(std::istream_iterator<std::string>(emulator), {});
    command.push_back(KOVA_BUILD_DIR "/bin/" + name);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

} // namespace support

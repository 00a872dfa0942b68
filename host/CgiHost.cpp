// The host as a CGI program. No handler checks its caller's rights, so this does, before anything else.
#include "Http.h"
#include "Module.h"
#include "Startup.h"
#include "core/Files.h"
#include "core/Root.h"
#include "core/Text.h"
#include "sim/Description.h"
#include "webapi/Cgi.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace host {
namespace {

constexpr uint64_t kLargestUpload = uint64_t{1} << 30;
constexpr int kRefusalCode = 101;
/// Ends the name of a parameter that holds the path of an uploaded file.
constexpr const char* kUploadSuffix = "_tmp";

enum Status {
    kOk = 200,
    kBadRequest = 400,
    kUnauthorized = 401,
    kNotFound = 404,
    kMethodNotAllowed = 405,
    kTooLarge = 413,
    kServerError = 500,
};

struct Refusal : std::runtime_error {
    Refusal(Status code, const std::string& reason) : runtime_error(reason), status(code) {}
    Status status;
};

void Send(Status status, const Json::Value& answer)
{
    const std::string body = JsonText(answer) + '\n';
    std::printf("Status: %d\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n%s%s\r\n%s", status,
                body.size(), status == kUnauthorized ? "WWW-Authenticate: Bearer\r\n" : "",
                status == kMethodNotAllowed ? "Allow: POST\r\n" : "", body.c_str());
}

void SendRefusal(Status status, const char* reason)
{
    Json::Value extra;
    extra["host"] = reason;
    KOVA::APIResponse response;
    response.SetError(kRefusalCode, extra);
    Send(status, response.Answer());
}

void RequirePost()
{
    if (cgi::Variable("REQUEST_METHOD") != "POST") {
        throw Refusal(kMethodNotAllowed, "every request is a POST");
    }
}

const KOVA::APITableRow& Route(const std::string& path)
{
    const auto parts = Split(path, '/');
    if (parts.size() != 4 || parts[0] != "api") {
        throw Refusal(kNotFound, "no such URL; methods are at /api/v1/API/METHOD");
    }
    const KOVA::APITableRow* row = nullptr;
    try {
        row = &FindMethod(parts[2], parts[3]);
    } catch (const std::runtime_error& unknown) {
        throw Refusal(kNotFound, unknown.what());
    }
    if (parts[1] != 'v' + std::to_string(row->version)) {
        throw Refusal(kNotFound, "unknown version " + parts[1]);
    }
    return *row;
}

std::string ReadJsonBody()
{
    if (cgi::BodyLength() > cgi::kLargestJsonBody) {
        throw Refusal(kTooLarge, "a JSON body may have up to 1 MiB");
    }
    const auto body = cgi::SmallBody();
    if (!body) {
        throw Refusal(kBadRequest, "the body ended early");
    }
    return *body;
}

Json::Value CheckedParams(const std::string& body)
{
    Json::Value params;
    try {
        params = ParseParams(body);
    } catch (const std::runtime_error& broken) {
        throw Refusal(kBadRequest, broken.what());
    }
    for (const auto& name : params.getMemberNames()) {
        if (name.ends_with(kUploadSuffix)) {
            throw Refusal(kBadRequest, "only the host sets a parameter whose name ends in _tmp");
        }
    }
    return params;
}

// An upload's file is locked while a process that may use it lives, and has its name only once it is locked:
// a file of that name that nobody locks was left by a request that was killed.
constexpr const char* kUploads = "/tmp/";
constexpr std::string_view kUploadPrefix = "upload-";
constexpr std::string_view kDraftPrefix = ".upload-";

bool IsSameFile(const std::string& path, int descriptor)
{
    struct stat named {};
    struct stat open {};
    return stat(HostPath(path).c_str(), &named) == 0 && fstat(descriptor, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

/// Removes the files of uploads whose requests have gone.
void SweepUploads()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(kUploads), error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(kUploadPrefix)) {
            continue;
        }
        const std::string path = kUploads + name;
        const Descriptor file = Open(path, O_RDONLY);
        // Its owner may have removed it, and another made a file of that name, between the look and the lock.
        if (file && flock(file.Get(), LOCK_EX | LOCK_NB) == 0 && IsSameFile(path, file.Get())) {
            RemoveFile(path);
        }
    }
}

/// The body of an upload, in a private file that goes with this object.
class Upload {
public:
    Upload() = default;
    Upload(const Upload&) = delete;
    /// The file goes while it is locked still.
    ~Upload() { RemoveFile(path_); }

    /// The parameters that tell a handler about the file.
    Json::Value Receive(const std::string& name)
    {
        const std::string fileName = cgi::QueryValue("filename").value_or("");
        if (!IsName(name, "_") || name.ends_with(kUploadSuffix) || fileName.empty()) {
            throw Refusal(kBadRequest, "an upload needs upload=NAME and filename=FILE");
        }
        if (cgi::BodyLength() > kLargestUpload) {
            throw Refusal(kTooLarge, "an upload may have up to 1 GiB");
        }
        SweepUploads();
        const std::string draft = kUploads + std::string(kDraftPrefix) + id_;
        file_ = Open(draft, O_WRONLY | O_CREAT | O_EXCL, 0600);
        bool stored = file_ && flock(file_.Get(), LOCK_EX | LOCK_NB) == 0 &&
                      std::rename(HostPath(draft).c_str(), HostPath(path_).c_str()) == 0;
        if (!stored) {
            RemoveFile(draft);
        }
        if (!stored ||
            !cgi::ReadBody([&](std::string_view piece) { return stored = WriteAll(file_.Get(), piece); })) {
            throw stored ? Refusal(kBadRequest, "the body ended early")
                         : Refusal(kServerError, "the upload cannot be stored");
        }
        Json::Value params;
        params[name] = fileName;
        params[name + kUploadSuffix] = path_;
        return params;
    }

private:
    std::string id_ = RandomHex(16);
    std::string path_ = kUploads + std::string(kUploadPrefix) + id_;
    Descriptor file_; ///< holds the lock
};

void CallMethod(const KOVA::APITableRow& row)
{
    KOVA::APIResponse response;
    if (const auto name = cgi::QueryValue("upload")) {
        Upload upload;
        Dispatch(row, upload.Receive(*name), response);
    } else {
        Dispatch(row, CheckedParams(ReadJsonBody()), response);
    }
    if (response.IsOutputEnabled()) {
        Send(kOk, response.Answer());
    }
}

/// The iSCSI processor is a CGI program in its own right; it gets the request once that has passed our
/// checks.
void RunIscsiProcessor()
{
    const std::string body = ReadJsonBody();
    CheckedParams(body);
    const Descriptor input(memfd_create("request", MFD_CLOEXEC));
    const Descriptor output(memfd_create("answer", MFD_CLOEXEC));
    WriteAll(input.Get(), body);
    lseek(input.Get(), 0, SEEK_SET);

    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_adddup2(&streams, input.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&streams, output.Get(), STDOUT_FILENO);
    std::string program = ProgramPath("kova-iscsi.cgi");
    char* arguments[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &streams, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&streams);
    int status = 0;
    if (error != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        throw Refusal(kServerError, "the iSCSI processor failed");
    }
    lseek(output.Get(), 0, SEEK_SET);
    const std::string answer = ReadAll(output.Get());
    if (answer.empty()) {
        throw Refusal(kBadRequest, "no action was given");
    }
    WriteAll(STDOUT_FILENO, answer);
}

void Answer()
{
    SetRoot(sim::CheckedRoot(MachineFolder("")));
    if (!cgi::IsAuthorized()) {
        throw Refusal(kUnauthorized, "no or wrong token");
    }
    OpenMachine("");
    const std::string path = cgi::Variable("PATH_INFO");
    if (path == "/cgi/iscsi") {
        RequirePost();
        return RunIscsiProcessor();
    }
    const auto& row = Route(path);
    RequirePost();
    CallMethod(row);
}

} // namespace

int AnswerCgiRequest()
{
    // Neither a client that hangs up nor the server's Ctrl-C may stop a change half way.
    setsid();
    std::signal(SIGTERM, SIG_IGN);
    try {
        Answer();
    } catch (const Refusal& refusal) {
        SendRefusal(refusal.status, refusal.what());
    } catch (const std::exception& error) {
        SendRefusal(kServerError, error.what());
    }
    return EXIT_SUCCESS;
}

} // namespace host

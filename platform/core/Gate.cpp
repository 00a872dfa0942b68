#include "core/Gate.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Lists.h"
#include "kova/os.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace gate {
namespace {

using platform::Member;

Side::Which gSide = Side::Module;

struct Settings {
    std::string traceFile;
    Json::Value faults;
    /// The process that read the variables; every other one that passes the gate was forked from it.
    pid_t reader = getpid();
};

Json::Value ReadFaults(const std::string& text)
{
    static const std::map<std::string, bool (Json::Value::*)() const> kKeys = {
        {"fail", &Json::Value::isBool},    {"error", &Json::Value::isInt},
        {"throw", &Json::Value::isString}, {"skip", &Json::Value::isUInt},
        {"times", &Json::Value::isUInt},   {"hold", &Json::Value::isString},
        {"forked", &Json::Value::isBool},  {"return", nullptr}};
    Json::Value faults = platform::ParseJson(text);
    if (!faults.isObject()) {
        throw std::runtime_error("not an object");
    }
    for (const auto& fault : faults) {
        if (!fault.isObject()) {
            throw std::runtime_error("a fault is not an object");
        }
        for (const auto& key : fault.getMemberNames()) {
            const auto known = kKeys.find(key);
            if (known == kKeys.end() || (known->second != nullptr && !(fault[key].*known->second)())) {
                throw std::runtime_error("\"" + key + "\" is unknown or has the wrong type");
            }
        }
    }
    return faults;
}

const Settings& Current()
{
    static const Settings settings = [] {
        const std::string faults = platform::OrEmpty(std::getenv("KOVA_FAULTS"));
        try {
            return Settings{platform::OrEmpty(std::getenv("KOVA_TRACE")),
                            faults.empty() ? Json::Value() : ReadFaults(faults)};
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string("KOVA_FAULTS: ") + error.what());
        }
    }();
    return settings;
}

/// "Class::Member" or the function's own name, from the compiler's text of its signature.
std::string CallName(std::string_view signature)
{
    std::string_view name = signature.substr(0, signature.find('('));
    name.remove_prefix(name.find_last_of(" *&") + 1);
    auto parts = platform::Split(name, ':');
    const bool isMember = parts.size() > 1 && parts.front() != "os";
    return isMember ? parts[parts.size() - 2] + "::" + parts.back() : parts.back();
}

void WriteTraceLine(const std::string& file, const std::string& name, const Json::Value& args)
{
    static const platform::Descriptor output(
        open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    Json::Value line;
    line["pid"] = getpid();
    line["euid"] = os::geteuid();
    line["call"] = name;
    line["args"] = args;
    platform::WriteAll(output.Get(), platform::JsonText(line) + '\n');
}

void Trace(const std::string& file, const std::string& name, std::initializer_list<Argument> arguments)
{
    Json::Value args(Json::arrayValue);
    for (const Argument& argument : arguments) {
        argument.AppendTo(args);
    }
    WriteTraceLine(file, name, args);
}

/// Counts the call, for this process alone, and tells whether it is one that the fault is meant for.
bool IsDue(const std::string& name, const Json::Value& fault)
{
    static std::map<std::pair<pid_t, std::string>, unsigned> counts;
    const unsigned before = counts[{getpid(), name}]++;
    const unsigned skip = fault["skip"].asUInt();
    return before >= skip && (!fault.isMember("times") || before - skip < fault["times"].asUInt());
}

void HoldUntilExists(const std::string& file)
{
    while (access(file.c_str(), F_OK) != 0) {
        if (!platform::FileExists("/")) {
            _exit(EXIT_FAILURE); // the machine is gone, so nobody will let this call go on
        }
        platform::Pause(0);
    }
}

} // namespace

void CheckSettings()
{
    Current();
}

void Record(const std::string& name, const Json::Value& args)
{
    if (const Settings& settings = Current(); !settings.traceFile.empty()) {
        WriteTraceLine(settings.traceFile, name, args);
    }
}

void AppendList(const QLIBSZLIST* list, Json::Value& args)
{
    args.append(list != nullptr ? platform::JsonArray(platform::Items(list)) : Json::Value());
}

Side::Side(Which side) : outer_(std::exchange(gSide, side)) {}

Side::~Side()
{
    gSide = outer_;
}

Call::Call(const char* signature, Fails fails, std::initializer_list<Argument> arguments)
{
    const Settings& settings = Current();
    if (side_.Outer() == Side::Platform || (settings.traceFile.empty() && settings.faults.empty())) {
        return;
    }
    const int callersErrno = errno;
    const std::string name = CallName(signature);
    if (!settings.traceFile.empty()) {
        Trace(settings.traceFile, name, arguments);
    }
    const Json::Value& fault = Member(settings.faults, name);
    const bool passesOver = fault["forked"].asBool() && getpid() == settings.reader;
    if (fault.isNull() || passesOver || !IsDue(name, fault)) {
        errno = callersErrno;
        return;
    }
    if (fault.isMember("hold")) {
        HoldUntilExists(fault["hold"].asString());
    }
    const bool failing = fault["fail"].asBool() && fails != Fails::Never;
    if (failing || fault.isMember("error")) {
        platform::Fail(fault.get("error", QLIBC_ERR_UNKNOWN).asInt());
    }
    if (fault.isMember("throw") || (failing && fails == Fails::Throws)) {
        throw std::runtime_error(fault.get("throw", name + " failed").asString());
    }
    given_ = fault.isMember("return") ? &fault["return"] : nullptr;
    intercepted_ = failing || given_ != nullptr;
    errno = failing ? fault.get("error", EIO).asInt() : callersErrno;
}

} // namespace gate

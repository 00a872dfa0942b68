// What every test includes: a machine, the API names, matchers and a few common preparations.
#pragma once

#include "support/Machine.h"

#include <gmock/gmock.h>
#include <memory>

using namespace support;
using namespace testing;

inline constexpr const char* kStorage = "KOVA.Storage.CGI.Storage";
inline constexpr const char* kVolume = "KOVA.Storage.CGI.Volume";
inline constexpr const char* kPool = "KOVA.Storage.CGI.Pool";
inline constexpr const char* kCoreVolume = "KOVA.Core.Storage.Volume";
inline constexpr const char* kCorePool = "KOVA.Core.Storage.Pool";
inline constexpr const char* kDisk = "KOVA.Core.Storage.Disk";
inline constexpr const char* kFirmware = "KOVA.Core.Storage.Disk.FWUpgrade";
inline constexpr const char* kSmart = "KOVA.Storage.CGI.Smart";
inline constexpr const char* kSmartScheduler = "KOVA.Storage.CGI.Smart.Scheduler";
inline constexpr const char* kHddMan = "KOVA.Storage.CGI.HddMan";
inline constexpr const char* kLun = "KOVA.Core.Storage.iSCSILUN";
inline constexpr const char* kTargets = "KOVA.Core.Storage.iSCSITargets";
inline constexpr const char* kIscsiUtils = "KOVA.Core.Storage.iSCSIUtils";
inline constexpr const char* kCache = "KOVA.Storage.CGI.Flashcache";
inline constexpr const char* kSpare = "KOVA.Storage.CGI.Spare";
inline constexpr const char* kSpareConf = "KOVA.Storage.CGI.Spare.Conf";
inline constexpr const char* kCheck = "KOVA.Storage.CGI.Check";

/// The sizes of the default machine's disks.
inline constexpr uint64_t kHddSize = 4000787030016;
inline constexpr uint64_t kSsdSize = 480103981056;

/// A size as requests and answers carry it.
inline std::string Bytes(uint64_t size)
{
    return std::to_string(size);
}

Matcher<Answer> Succeeded();
/// An error that the handler itself answered.
Matcher<Answer> Refused(int code);
Matcher<Answer> Refused(int code, const Json::Value& extra);
/// Entries of the action log.
Matcher<Json::Value> Began();
Matcher<Json::Value> Ended(bool result);

/// The disk drops out of its space, as if it had failed.
void LoseDisk(Machine& machine, const std::string& disk);

/// A process that sleeps, made with the id of one that has gone, as the system gives ids out again; ended
/// with the test.
class Stranger {
public:
    explicit Stranger(pid_t pid) : pid_(pid) {}
    ~Stranger();
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

private:
    pid_t pid_;
};

/// A stranger given the id once it is free; null where a process's id cannot be chosen here.
std::unique_ptr<Stranger> StrangerWithId(pid_t pid);

class MachineTest : public Test {
protected:
    /// Creates a volume on disks of its own, forgets how, and returns its id.
    std::string NewVolume(const std::string& deviceType, const Json::Value& disks, const Object& more = {});
    /// The disk drops out of its space, as if it had failed.
    void LoseDisk(const std::string& disk);
    /// Makes the request held at its first `call` while volume_1 is deleted and a basic volume on `disk`
    /// takes its id and path, lets it go on and returns its answer.
    Answer WhileVolumeIsReplaced(const char* api, const char* method, const Object& params, const char* call,
                                 const std::string& disk);
    /// Expects that, of the calls named, exactly these were made, in this order.
    void ExpectOrder(const Texts& calls);

    using Preparation = std::function<void(Machine&)>;
    /// A row of a table: prepares the machine and forgets how, lets `failing` fail, makes the request and
    /// waits for what it left behind, after `meanwhile`, and returns the answer. Preparations may be empty,
    /// `failing` null.
    Answer Request(const Preparation& prepare, const char* api, const char* method, const Object& params,
                   const char* failing = nullptr, const Preparation& meanwhile = {});

    Machine machine;
};

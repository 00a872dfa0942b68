#include "sim/disk/Logs.h"

#include "core/Error.h"
#include "core/Files.h"
#include "core/Gate.h"
#include "core/Root.h"
#include "kova/disklog.h"
#include "sim/disk/Drives.h"
#include "sim/disk/LogFile.h"

#include <ctime>
#include <sys/file.h>

using namespace platform;
using namespace sim;

namespace {

constexpr const char* kTestLog = "/var/log/kova/disk_test.log";
constexpr const char* kDiskLog = "/var/log/kova/disk.log";
constexpr const char* kImportLock = "/run/lock/log-import.lock";
constexpr int kImportSeconds = 3;

/// The value of `key="..."` in an XML tag.
std::optional<std::string> Attribute(const std::string& tag, const std::string& key)
{
    constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    const std::string opening = ' ' + key + "=\"";
    const size_t start = tag.find(opening);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::string value = tag.substr(start + opening.size());
    value = value.substr(0, value.find('"'));
    for (const auto& [entity, character] : kEntities) {
        for (size_t at = 0; (at = value.find(entity, at)) != std::string::npos; ++at) {
            value.replace(at, entity.size(), 1, character);
        }
    }
    return value;
}

/// An earlier installation wrote an element for each entry, with the entry's keys as attributes.
template <typename Entry>
bool ImportFile(const std::string& file, const Entry& blank)
{
    const auto text = ReadFile(file);
    if (!text) {
        return true;
    }
    const auto machine = Read();
    std::vector<Entry> entries;
    for (const auto& tag : Split(*text, '<')) {
        Entry entry = blank;
        const auto read = [&](const auto& field) {
            entry.*field.member = Attribute(tag, field.key).value_or(blank.*field.member);
        };
        std::apply([&](const auto&... fields) { (read(fields), ...); }, Entry::Fields());
        // An entry whose disk cannot be placed would make the whole log unreadable.
        if (FindDrive(*machine, entry.device) != nullptr) {
            entries.push_back(std::move(entry));
        }
    }
    return AppendToLog(entries) &&
           std::rename(HostLinkPath(file).c_str(), HostLinkPath(file + ".imported").c_str()) == 0;
}

int Import(const char* flag, const std::function<bool()>& import)
{
    const Descriptor alone = Lock(kImportLock, LOCK_EX);
    WriteFile(flag, "");
    Pause(kImportSeconds);
    const bool imported = import();
    RemoveFile(flag);
    return imported ? 0 : 1;
}

} // namespace

std::string sim::LogTime(int64_t milliseconds)
{
    const auto seconds = static_cast<time_t>(milliseconds / 1000);
    tm local{};
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", localtime_r(&seconds, &local));
    return text;
}

bool sim::AppendToLog(const std::vector<TestLogEntry>& entries)
{
    return AppendEntries(kTestLog, entries);
}

bool sim::AppendToLog(const std::vector<DiskLogEntry>& entries)
{
    return AppendEntries(kDiskLog, entries);
}

int sim::ImportTestLog(const Texts&, std::string&)
{
    return Import(TEST_LOG_IMPORTING_FLAG, [] {
        return ImportFile(PREVIOUS_SMART_TEST_LOG, TestLogEntry{}) &&
               ImportFile(PREVIOUS_ADV_TEST_LOG, TestLogEntry{.type = "ihm"});
    });
}

int sim::ImportDiskLog(const Texts&, std::string&)
{
    return Import(DISK_LOG_IMPORTING_FLAG, [] { return ImportFile(PREVIOUS_DISK_LOG, DiskLogEntry{}); });
}

int KOVADiskTestLogGet(const char* device, const char* type, int limit, int offset, DISK_TEST_LOG** entries)
{
    KOVA_GATE(-1, device, type, limit, offset, entries);
    if (offset < 0 || entries == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    return AskDrive(device, [&](const Disk& disk) {
        auto log = LoadEntries<TestLogEntry>(kTestLog);
        if (!log) {
            return Fail(QLIBC_ERR_OPEN_FAILED);
        }
        std::erase_if(*log, [&](const TestLogEntry& entry) {
            return entry.device != disk.Device() || (!OrEmpty(type).empty() && entry.type != type);
        });
        std::stable_sort(log->begin(), log->end(), [](auto& a, auto& b) { return a.time < b.time; });
        std::reverse(log->begin(), log->end());
        ChainBuilder page(entries);
        for (size_t i = offset; i < log->size() && page.Count() != limit; ++i) {
            const TestLogEntry& entry = (*log)[i];
            page.Append({entry.time, entry.type, entry.testType, entry.result, entry.testCode});
        }
        return static_cast<int>(log->size());
    });
}

void DiskTestLogFree(DISK_TEST_LOG* entries)
{
    KOVA_GATE_SURE(void, entries);
    FreeChain(entries);
}

int KOVADiskXmlLogGet(DISK_XML_LOG** entries)
{
    KOVA_GATE(-1, entries);
    SettleSelfTests();
    const auto log = LoadEntries<DiskLogEntry>(kDiskLog);
    if (!log || entries == nullptr) {
        return Fail(QLIBC_ERR_OPEN_FAILED);
    }
    ChainBuilder chain(entries);
    for (const DiskLogEntry& entry : *log) {
        chain.Append(
            {entry.time, entry.model, entry.serial, entry.device, entry.unit, entry.event, entry.count});
    }
    return 0;
}

void KOVADiskXmlLogFree(DISK_XML_LOG* entries)
{
    KOVA_GATE_SURE(void, entries);
    FreeChain(entries);
}

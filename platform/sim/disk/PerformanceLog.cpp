// The event daemon's intake of performance results, and the log that it keeps of them.
#include "core/Error.h"
#include "core/Gate.h"
#include "kova/eventd.h"
#include "kova/performance.h"
#include "sim/disk/Drives.h"
#include "sim/disk/LogFile.h"
#include "sim/disk/Logs.h"

#include <bit>

using namespace platform;
using namespace sim;

namespace {

constexpr const char* kLog = "/var/log/kova/disk_perf.log";

struct Result {
    Speed speed;
    std::string bandwidthUnit;
    std::string latencyUnit;

    static constexpr auto Fields()
    {
        return std::tuple{Field{"speed", &Result::speed}, Field{"bandwidth_unit", &Result::bandwidthUnit},
                          Field{"latency_unit", &Result::latencyUnit}};
    }
};

struct Entry {
    std::string time;
    std::string model;
    std::string serial;
    int utilization = 0;
    int type = 0;
    Result read;
    Result write;

    static constexpr auto Fields()
    {
        return std::tuple{
            Field{"time", &Entry::time},     Field{"model", &Entry::model},
            Field{"serial", &Entry::serial}, Field{"utilization", &Entry::utilization},
            Field{"type", &Entry::type},     Field{"read", &Entry::read},
            Field{"write", &Entry::write},
        };
    }
};

uint64_t NumberAt(std::string_view bytes, size_t offset, size_t width)
{
    uint64_t number = 0;
    for (const unsigned char byte : bytes.substr(offset, width)) {
        number = number << 8U | byte;
    }
    return number;
}

int IntAt(std::string_view bytes, size_t offset)
{
    return static_cast<int32_t>(NumberAt(bytes, offset, sizeof(int32_t)));
}

std::string TextAt(std::string_view bytes, size_t offset, size_t width)
{
    const std::string_view field = bytes.substr(offset, width);
    return std::string(field.substr(0, field.find('\0')));
}

Result ResultAt(std::string_view bytes, size_t offset)
{
    const auto latency = std::bit_cast<double>(NumberAt(bytes, offset + 8, sizeof(double)));
    return {{IntAt(bytes, offset), IntAt(bytes, offset + 4), latency},
            TextAt(bytes, offset + 16, PERF_UNIT_SIZE),
            TextAt(bytes, offset + 24, PERF_UNIT_SIZE)};
}

PERF_TEST_RESULT AsRecord(const Result& result)
{
    PERF_TEST_RESULT record{result.speed.iops, result.speed.bandwidth, result.speed.latency};
    result.bandwidthUnit.copy(record.bandwidthUnit, PERF_UNIT_SIZE);
    result.latencyUnit.copy(record.latencyUnit, PERF_UNIT_SIZE);
    return record;
}

} // namespace

int KOVAQolvdCopy2MsgIn(int type, QOLVD_MESSAGE* message, const void* body, size_t size, int flags)
{
    KOVA_GATE(-1, type, message, body, size, flags);
    if (message == nullptr || body == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    *message = {type, std::string(static_cast<const char*>(body), size)};
    return 0;
}

int KOVAQolvdConnectorClient(const QOLVD_MESSAGE* message, int flags)
{
    KOVA_GATE(-1, message, flags);
    if (message == nullptr || message->type != QOLVD_DISK_PERF_TEST_LOG ||
        message->body.size() != QOLVD_DISK_PERF_TEST_LOG_SIZE) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const std::string& body = message->body;
    return AskDrive(TextAt(body, 0, 16).c_str(), [&](const Disk& disk) {
        const Entry entry{LogTime(NowMilliseconds()),
                          Cut(disk.model, PERF_LOG_NAME_SIZE),
                          Cut(disk.serial, PERF_LOG_NAME_SIZE),
                          IntAt(body, 80),
                          IntAt(body, 84),
                          ResultAt(body, 88),
                          ResultAt(body, 120)};
        return AppendEntries(kLog, std::vector{entry}) ? 0 : Fail(QLIBC_ERR_OPEN_FAILED);
    });
}

int KOVADiskXmlPerfLogGet(DISK_PERF_LOG** entries)
{
    KOVA_GATE(-1, entries);
    const auto log = LoadEntries<Entry>(kLog);
    if (!log || entries == nullptr) {
        return Fail(QLIBC_ERR_OPEN_FAILED);
    }
    ChainBuilder chain(entries);
    for (const Entry& entry : *log) {
        chain.Append(
            {entry.time, entry.model, entry.serial, entry.type, AsRecord(entry.read), AsRecord(entry.write)});
    }
    return chain.Count();
}

void KOVADiskXmlPerfLogFree(DISK_PERF_LOG* entries)
{
    KOVA_GATE_SURE(void, entries);
    FreeChain(entries);
}

// Messages to the system's event daemon.
#pragma once

#include <cstddef>
#include <string>

/// Adds a result to the performance log. Numbers are big-endian, texts padded with NULs:
///   device[16], reserved[64], int32 utilization, int32 test type, the read result, the write result
/// and a result is
///   int32 iops, int32 bandwidth, IEEE 754 double latency, bandwidth unit[8], latency unit[8]
constexpr int QOLVD_DISK_PERF_TEST_LOG = 23;
constexpr size_t QOLVD_DISK_PERF_TEST_LOG_SIZE = 152;

struct QOLVD_MESSAGE {
    int type;
    std::string body;
};

/// Fills the message. -1 on failure.
int KOVAQolvdCopy2MsgIn(int type, QOLVD_MESSAGE* message, const void* body, size_t size, int flags);
/// Sends it. -1 on failure, as for a message that the daemon does not understand.
int KOVAQolvdConnectorClient(const QOLVD_MESSAGE* message, int flags);

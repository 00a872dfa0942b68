// The system log. Every line starts with the bare name of the source file and the line.
#pragma once

#include "kova/core.h"
#include "kova/os.h"

#include <cstring>
#include <syslog.h>

#define LogAt(priority, format, ...)                                                                         \
    os::syslog(priority, "%s:%d " format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define LogError(...) LogAt(LOG_ERR, __VA_ARGS__)

/// Appends the library's error record, with nothing between the text and its bracket.
#define LogLibraryErrorAt(priority, format, ...)                                                             \
    do {                                                                                                     \
        const KOVA::ErrorRecord errorRecord;                                                                 \
        LogAt(priority, format "[0x%04X %s:%d]" __VA_OPT__(, ) __VA_ARGS__, errorRecord.code,                \
              errorRecord.file, errorRecord.line);                                                           \
    } while (false)

#define LogLibraryError(...) LogLibraryErrorAt(LOG_ERR, __VA_ARGS__)

/// Fails one of the module's own checks the way a library call would.
#define SetLibraryError(code) QLIBCErrSetEx(code, __FILE_NAME__, __LINE__)

/// A failed call of the iSCSI library: `format` ends in "err=%s", for the text of the result `code`.
#define LogIscsiError(step, code, format, ...)                                                               \
    os::syslog(LOG_ERR, "iSCSI:%s:%d:%s " format, __FILE_NAME__, __LINE__, step __VA_OPT__(, ) __VA_ARGS__,  \
               KOVAiSCSIStrError(code))

namespace KOVA {

struct ErrorRecord {
    int code = QLIBCErrGet();
    const char* file = QLIBCErrorGetFile();
    int line = QLIBCErrorGetLine();
};

/// As a default argument, the place of the call: for shared code that logs in its caller's name.
struct SourceLine {
    explicit SourceLine(const char* path = __builtin_FILE(), int number = __builtin_LINE())
        : file(std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path), line(number)
    {}

    const char* file;
    int line;
};

} // namespace KOVA

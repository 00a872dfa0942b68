#include "core/Error.h"

#include "core/Gate.h"

namespace {

int gCode = 0;
std::string gFile;
int gLine = 0;

} // namespace

int platform::Fail(int code, const char* file, int line)
{
    const std::string path = OrEmpty(file);
    gCode = code;
    gFile = path.substr(path.rfind('/') + 1);
    gLine = line;
    return -1;
}

int QLIBCErrGet()
{
    KOVA_GATE_SURE(int);
    return gCode;
}

const char* QLIBCErrorGetFile()
{
    KOVA_GATE_SURE(const char*);
    return gFile.c_str();
}

int QLIBCErrorGetLine()
{
    KOVA_GATE_SURE(int);
    return gLine;
}

void QLIBCErrSetEx(int code, const char* file, int line)
{
    KOVA_GATE_SURE(void, code, file, line);
    platform::Fail(code, file, line);
}

// The string utilities of the core library and of the CGI classes.
#include "core/Error.h"
#include "core/Gate.h"
#include "kova/webutils.h"

#include <cstring>

using namespace platform;

int QLIBCStrTrimSpace(char* text, int flags)
{
    KOVA_GATE(-1, text, flags);
    if (text == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    constexpr const char* kBlanks = " \t\r\n";
    std::string trimmed = text + std::strspn(text, kBlanks);
    trimmed.erase(trimmed.find_last_not_of(kBlanks) + 1);
    CopyOut(trimmed, text, trimmed.size() + 1);
    return 0;
}

int QLIBCStrReplace(const char* text, const char* from, const char* to, char* result, int size)
{
    KOVA_GATE(-1, text, from, to, result, size);
    std::string replaced = OrEmpty(text);
    const size_t at = replaced.find(OrEmpty(from));
    if (at == std::string::npos) {
        return 0;
    }
    replaced.replace(at, OrEmpty(from).size(), OrEmpty(to));
    return CopyOut(replaced, result, std::max(size, 0)) ? 1 : Fail(QLIBC_ERR_BAD_PARAMETERS);
}

int QLIBCStrCaseLower(char* text)
{
    KOVA_GATE(0, text);
    for (char* c = text; c != nullptr && *c != '\0'; ++c) {
        *c = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    return text != nullptr ? 1 : 0;
}

char* QLIBCFgets(char* line, int size, FILE* file)
{
    KOVA_GATE(static_cast<char*>(nullptr), line, size, file);
    if (file == nullptr || std::fgets(line, size, file) == nullptr) {
        return nullptr;
    }
    line[std::strcspn(line, "\r\n")] = '\0';
    return line;
}

std::string WebUtils::EncodeURL(const std::string& text)
{
    KOVA_GATE_SURE(std::string, text);
    std::string encoded;
    for (const char c : text) {
        char escape[sizeof "%00"];
        std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
        encoded += IsName({&c, 1}, "-_.~") ? std::string(1, c) : escape;
    }
    return encoded;
}

bool WebUtils::IsValidExtension(const std::string& name, const std::string& extension)
{
    KOVA_GATE(false, name, extension);
    return name.ends_with(extension);
}

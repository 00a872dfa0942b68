#include "kova/webapi.h"
#include "support/Test.h"
#include "whole/Requests.h"

#include <dlfcn.h>
#include <fstream>

namespace {

struct Method {
    std::string api;
    std::string name;
    std::string handler;
};

/// What clients and the system's programs rely on.
std::vector<Method> Promised()
{
    std::vector<Method> methods;
    std::ifstream file(KOVA_SOURCE_DIR "/tests/frame/methods.txt");
    for (Method method; file >> method.api >> method.name >> method.handler;) {
        methods.push_back(method);
    }
    return methods;
}

/// The linker's name of a handler in a namespace below KOVA.
std::string Mangled(std::string qualified)
{
    std::replace(qualified.begin(), qualified.end(), ':', ' ');
    std::istringstream parts(qualified);
    std::string mangled = "_ZN";
    for (std::string part; parts >> part;) {
        mangled += std::to_string(part.size()) + part;
    }
    return mangled + "EPNS_10APIRequestEPNS_11APIResponseE";
}

TEST(Table, HasExactlyThePromisedRowsWithTheirExportedHandlers)
{
    void* module = dlopen(KOVA_BUILD_DIR "/lib/libkovastorage-webapi.so", RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto* row = reinterpret_cast<const KOVA::APITableRow* (*)()>(dlsym(module, "GetAPITable"))();
    EXPECT_EQ(row, dlsym(module, "gTable"));
    ASSERT_THAT(Promised(), SizeIs(180));
    std::string listing;
    for (const Method& method : Promised()) {
        ASSERT_NE(row->api, nullptr) << method.handler;
        EXPECT_EQ(reinterpret_cast<void*>(row++->handler), dlsym(module, Mangled(method.handler).c_str()))
            << method.handler;
        listing += method.api + " 1 " + method.name + '\n';
    }
    EXPECT_TRUE(row->api == nullptr && row->version == 0 && row->method == nullptr &&
                row->handler == nullptr);
    EXPECT_EQ(Process(OurProgram("kova-webapi", {"methods"})).Finish().out, listing);
}

TEST(Table, EveryMethodIsSweptAndDocumented)
{
    std::ostringstream text;
    text << std::ifstream(KOVA_SOURCE_DIR "/docs/api.md").rdbuf();
    const std::string document = text.str();
    for (const Method& method : Promised()) {
        const auto isIt = [&](const whole::Request& request) {
            return request.Api() == method.api && request.Method() == method.name;
        };
        EXPECT_TRUE(std::ranges::any_of(whole::AllRequests(), isIt)) << method.handler;
        const size_t start = std::min(document.find("\n## " + method.api + '\n'), document.size());
        const std::string section = document.substr(start, document.find("\n## ", start + 1) - start);
        EXPECT_NE(section.find('`' + method.name + '`'), std::string::npos)
            << method.api << ' ' << method.name;
    }
}

} // namespace

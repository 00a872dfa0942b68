#include "Module.h"

#include "core/Root.h"
#include "core/Text.h"
#include "webapi/Guard.h"

#include <dlfcn.h>
#include <stdexcept>

namespace host {
namespace {

void* Load()
{
    Dl_info platformLibrary{};
    dladdr(reinterpret_cast<void*>(&platform::Root), &platformLibrary);
    const std::string beside = platform::OrEmpty(platformLibrary.dli_fname);
    const std::string path = beside.substr(0, beside.rfind('/') + 1) + "libkovastorage-webapi.so";
    void* module = dlopen(path.c_str(), RTLD_LAZY);
    if (module == nullptr) {
        throw std::runtime_error(dlerror());
    }
    return module;
}

} // namespace

void* ModuleSymbol(const char* name)
{
    static void* const module = Load();
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("the module has no ") + name);
    }
    return symbol;
}

std::span<const KOVA::APITableRow> Methods()
{
    const auto* first = reinterpret_cast<const KOVA::APITableRow* (*)()>(ModuleSymbol("GetAPITable"))();
    const auto* end = first;
    while (end->api != nullptr) {
        ++end;
    }
    return {first, end};
}

bool StartModule()
{
    return reinterpret_cast<int (*)()>(ModuleSymbol("StorageStartUp"))() == 0;
}

const KOVA::APITableRow& FindMethod(const std::string& api, const std::string& method)
{
    bool apiKnown = false;
    for (const auto& row : Methods()) {
        if (api == row.api && method == row.method) {
            return row;
        }
        apiKnown = apiKnown || api == row.api;
    }
    throw std::runtime_error((apiKnown ? api + " has no method " + method : "unknown API " + api) +
                             "; 'kova-webapi methods' lists them");
}

Json::Value ParseParams(const std::string& text)
{
    Json::Value params = text.empty() ? Json::objectValue : platform::ParseJson(text);
    if (!params.isObject()) {
        throw std::runtime_error("the parameters must be a JSON object");
    }
    return params;
}

void Dispatch(const KOVA::APITableRow& row, Json::Value params, KOVA::APIResponse& response)
{
    KOVA::APIRequest request(std::move(params));
    platform::EnsureAnswer(std::string(row.api) + ' ' + row.method, response,
                           [&] { row.handler(&request, &response); });
}

} // namespace host

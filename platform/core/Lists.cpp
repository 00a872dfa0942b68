#include "core/Lists.h"

#include "core/Error.h"
#include "core/Gate.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace platform;

namespace {

struct List : QLIBSZLIST {
    Texts items;
};

} // namespace

const Texts& platform::Items(const QLIBSZLIST* list)
{
    static const Texts none;
    return list != nullptr ? static_cast<const List*>(list)->items : none;
}

QLIBSZLIST* platform::NewList(Texts items)
{
    return new List{{static_cast<int>(items.size())}, std::move(items)};
}

Texts platform::TextArguments(va_list arguments)
{
    Texts texts;
    while (const char* text = va_arg(arguments, const char*)) {
        texts.emplace_back(text);
    }
    return texts;
}

QLIBSZLIST* QLIBCSzListAlloc(int capacity)
{
    KOVA_GATE(nullptr, capacity);
    return NewList({});
}

void QLIBCSzListFree(QLIBSZLIST* list)
{
    KOVA_GATE_SURE(void, list);
    delete static_cast<List*>(list);
}

int QLIBCSzListPush(QLIBSZLIST** list, const char* item)
{
    KOVA_GATE(-1, list, item);
    if (list == nullptr || *list == nullptr || item == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    static_cast<List*>(*list)->items.emplace_back(item);
    return ++(*list)->count;
}

const char* QLIBCSzListGet(const QLIBSZLIST* list, int index)
{
    KOVA_GATE(static_cast<const char*>(nullptr), list, index);
    return list != nullptr && index >= 0 && index < list->count ? Items(list)[index].c_str() : nullptr;
}

int QLIBCSzListFind(const QLIBSZLIST* list, const char* item)
{
    KOVA_GATE_SURE(int, list, item);
    const Texts& items = Items(list);
    const auto found = std::find(items.begin(), items.end(), OrEmpty(item));
    return found != items.end() ? static_cast<int>(found - items.begin()) : -1;
}

void QLIBCSzListRemoveAll(QLIBSZLIST* list)
{
    KOVA_GATE_SURE(void, list);
    if (list != nullptr) {
        *static_cast<List*>(list) = {};
    }
}

int QLIBCSzListSet(QLIBSZLIST** list, int index, const char* item)
{
    KOVA_GATE(-1, list, index, item);
    if (list == nullptr || QLIBCSzListGet(*list, index) == nullptr || item == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    static_cast<List*>(*list)->items[index] = item;
    return 0;
}

int QLIBCStrTok(const char* text, const char* separator, QLIBSZLIST** list)
{
    KOVA_GATE(-1, text, separator, list);
    const Texts pieces = Split(OrEmpty(text), OrEmpty(separator)[0]);
    for (const auto& piece : pieces) {
        if (QLIBCSzListPush(list, piece.c_str()) < 0) {
            return -1;
        }
    }
    return static_cast<int>(pieces.size());
}

int QLIBCStrSep(const char* text, const char* separator, QLIBSZLIST** list)
{
    KOVA_GATE(-1, text, separator, list);
    std::istringstream pieces(OrEmpty(text) + OrEmpty(separator)[0]);
    int count = 0;
    for (std::string piece; std::getline(pieces, piece, OrEmpty(separator)[0]); ++count) {
        if (QLIBCSzListPush(list, piece.c_str()) < 0) {
            return -1;
        }
    }
    return count;
}

int QLIBCSzListJoin(const QLIBSZLIST* list, const char* separator, char** buffer, int* size)
{
    KOVA_GATE(-1, list, separator, buffer, size);
    if (list == nullptr || buffer == nullptr || size == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const std::string joined = Join(Items(list), OrEmpty(separator));
    const int needed = static_cast<int>(joined.size()) + 1;
    if (*buffer == nullptr || *size < needed) {
        void* larger = std::realloc(*buffer, needed);
        if (larger == nullptr) {
            return Fail(QLIBC_ERR_UNKNOWN);
        }
        *buffer = static_cast<char*>(larger);
        *size = needed;
    }
    CopyOut(joined, *buffer, *size);
    return 0;
}

QLIBSZHASH* QLIBCSzHashAlloc(int capacity)
{
    KOVA_GATE(nullptr, capacity);
    return new QLIBSZHASH;
}

void QLIBCSzHashFree(QLIBSZHASH* hash)
{
    KOVA_GATE_SURE(void, hash);
    delete hash;
}

int QLIBCSzHashSetValue(QLIBSZHASH** hash, const char* key, const char* value)
{
    KOVA_GATE(-1, hash, key, value);
    if (hash == nullptr || *hash == nullptr || key == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    (*hash)->values[key] = OrEmpty(value);
    return 0;
}

const char* QLIBCSzHashGetValue(const QLIBSZHASH* hash, const char* key)
{
    KOVA_GATE(static_cast<const char*>(nullptr), hash, key);
    if (hash == nullptr) {
        return nullptr;
    }
    const auto found = hash->values.find(OrEmpty(key));
    return found != hash->values.end() ? found->second.c_str() : nullptr;
}

int QLIBCSzHashEnumKey(const QLIBSZHASH* hash, QLIBSZLIST** keys)
{
    KOVA_GATE(-1, hash, keys);
    if (hash == nullptr || keys == nullptr || *keys == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    for (const auto& entry : hash->values) {
        QLIBCSzListPush(keys, entry.first.c_str());
    }
    return static_cast<int>(hash->values.size());
}

QLIBDLIST* QLIBCDListAlloc(int (*compare)(const QLIBSZHASH*, const QLIBSZHASH*), void (*release)(QLIBSZHASH*))
{
    KOVA_GATE(nullptr, compare, release);
    return new QLIBDLIST{release};
}

void QLIBCDListFree(QLIBDLIST* list)
{
    KOVA_GATE_SURE(void, list);
    if (list != nullptr && list->release != nullptr) {
        std::for_each(list->hashes.begin(), list->hashes.end(), list->release);
    }
    delete list;
}

int QLIBCDListAppend(QLIBDLIST* list, QLIBSZHASH* hash)
{
    KOVA_GATE(-1, list, hash);
    if (list == nullptr || hash == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    list->hashes.push_back(hash);
    return 0;
}

int QLIBCDListForEach(const QLIBDLIST* list, int (*visit)(const QLIBSZHASH*, void*), void* data)
{
    KOVA_GATE(-1, list, visit, data);
    if (list == nullptr || visit == nullptr) {
        return Fail(QLIBC_ERR_BAD_PARAMETERS);
    }
    const gate::Side module(gate::Side::Module);
    const auto visited = [&](const QLIBSZHASH* hash) { return visit(hash, data) >= 0; };
    return std::all_of(list->hashes.begin(), list->hashes.end(), visited) ? 0 : -1;
}

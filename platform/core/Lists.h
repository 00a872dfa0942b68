// The platform's own view of the core library's containers, and of records chained by `next`.
#pragma once

#include "kova/core.h"

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct QLIBSZHASH {
    std::map<std::string, std::string> values;
};

struct QLIBDLIST {
    void (*release)(QLIBSZHASH*);
    std::vector<QLIBSZHASH*> hashes;
};

namespace platform {

using Texts = std::vector<std::string>;

/// Empty for a null list.
const Texts& Items(const QLIBSZLIST* list);
/// Freed with QLIBCSzListFree.
QLIBSZLIST* NewList(Texts items);
/// The C strings up to a null pointer.
Texts TextArguments(va_list arguments);

/// Builds a chain of records for a caller to own.
template <typename Record>
class ChainBuilder {
public:
    explicit ChainBuilder(Record** head) : tail_(head) { *head = nullptr; }

    Record& Append(Record record)
    {
        Record* added = *tail_ = new Record(std::move(record));
        tail_ = &added->next;
        ++count_;
        return *added;
    }
    int Count() const { return count_; }

private:
    Record** tail_;
    int count_ = 0;
};

/// Frees a chain; `release` frees what each record holds besides.
template <typename Record, typename Release>
void FreeChain(Record* head, Release release)
{
    while (head != nullptr) {
        release(*head);
        delete std::exchange(head, head->next);
    }
}

template <typename Record>
void FreeChain(Record* head)
{
    FreeChain(head, [](Record&) {});
}

} // namespace platform

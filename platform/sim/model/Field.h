// A record of the model lists its stored members in Fields(). That one list makes them keys of the state
// file and of a description alike.
#pragma once

#include <tuple>

namespace sim {

template <typename Record, typename Value>
struct Field {
    const char* key;
    Value Record::*member;
};

template <typename Record, typename Value>
Field(const char*, Value Record::*) -> Field<Record, Value>;

} // namespace sim

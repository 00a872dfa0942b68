// The critical section around work that needs root.
#pragma once

#include "common/Log.h"

namespace KOVA {

/// Root for the length of a scope. The work runs also when the raise failed. Entering and leaving both set
/// errno, so work that needs its own errno reads it inside the section.
class RootSection {
public:
    explicit RootSection(SourceLine caller = SourceLine());
    ~RootSection();
    RootSection(const RootSection&) = delete;
    RootSection& operator=(const RootSection&) = delete;

private:
    bool SetUser(uid_t user) const;
    bool SetGroup(gid_t group) const;
    bool Set(const char* name, int (*call)(int, int, int), int id) const;
    void Conclude(bool succeeded, const char* step) const;

    SourceLine caller_;
    uid_t user_;
    gid_t group_;
};

template <typename Work>
auto AsRoot(Work work, SourceLine caller = SourceLine())
{
    const RootSection root(caller);
    return work();
}

} // namespace KOVA

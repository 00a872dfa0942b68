// A table of root sections: for a method, the calls that must run as root, the calls beside them that must
// run with the caller's own ids, and nothing else as root; checked through the trace. Rows of a subsystem
// stand in a source file of their own.
//
// A row names a call by its name, which takes in every call of that name, and may add words that narrow it to
// the calls with each word among their arguments: "QLIBCExecl /bin/tar", "QLIBCPopen upload_offlinekit".
#pragma once

#include "support/Test.h"

#include <functional>

struct Sections {
    const char* api;
    const char* method;
    Object params;
    /// Each is called, and every time as root. No other call runs as root but the section's own steps: its id
    /// changes and the lines that it logs about them.
    Texts asRoot;
    /// Each is called, and never as root: the reads and checks before and after the sections, which need no
    /// root.
    Texts asUser;
    /// Brings the machine to where the request starts from, before the trace is emptied.
    std::function<void(Machine&)> prepare;
    /// Of the test, where the method's name is not enough.
    const char* name = nullptr;
};

void PrintTo(const Sections& row, std::ostream* out);

class RootSections : public MachineTest, public WithParamInterface<Sections> {
protected:
    void ExpectEveryCall(const Texts& calls, bool root);
    /// Every call made as root is one of these, or a step of the section itself.
    void ExpectNoOtherCallAsRoot(const Texts& calls);
};

/// The row's name, or its method's, as the test's, for INSTANTIATE_TEST_SUITE_P.
std::string MethodName(const TestParamInfo<Sections>& info);

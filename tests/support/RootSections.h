// A table of root sections: for a method, the calls that must run as root and those that must run without
// privilege, checked through the trace. Rows of a subsystem stand in a source file of their own.
#pragma once

#include "support/Test.h"

#include <functional>

struct Sections {
    const char* api;
    const char* method;
    Object params;
    /// Each is called, and every time as root. "QLIBCExecl /bin/tar" names the calls whose first argument is
    /// that.
    Texts asRoot;
    /// Each is called, and never as root.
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
};

/// The row's name, or its method's, as the test's, for INSTANTIATE_TEST_SUITE_P.
std::string MethodName(const TestParamInfo<Sections>& info);

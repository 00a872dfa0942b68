// The table of valid requests in requests/, one for every method, and a machine made ready for one of them.
#pragma once

#include "support/Machine.h"

#include <gtest/gtest.h>
#include <map>

namespace whole {

/// A row of the table:
///   api, method, params   the request
///   name                  what tells a further row of the same method from the first
///   changes               whether it changes anything
///   expect                the error code, for a method that cannot succeed in this form
///   describe, files       keys of the machine's description; files to write, by path
///   kit                   the path to write an offline kit for the default model to
///   before, slow_before   requests to make first; the slow ones start work that is to be still running
///   like                  the method of an earlier row of the same file, whose preparation this one shares
///   back                  for a job that goes on in a worker: the requests that take back what a killed
///                         worker left, in order; "again" (or {"again": true, "answer": ...}) is the row's
///                         own request, "boot" the system's start, at which the host lets the module finish
///                         what killed jobs left undone. Each answers success unless its "answer" is an
///                         error code, or one for each state that the kill can leave of what the job makes,
///                         changes or takes away: {"untouched": code, "half": code, "kept": code} (0:
///                         success; "none": the request is not made, as nothing is left to do). With "if",
///                         the request is made only while each thing that it names, as Belongings names it,
///                         stands as it says when the step comes: "untouched" (as before the job), "kept" (as
///                         a finished run leaves it) or "half" (neither)
///   stop                  the request that stops such a job, which the kill sweep also tries in its place,
///                         with its "answer" as in back
///   cancel                the cancel of a creation, which must keep what a job that ended well made
struct Request {
    Json::Value row;

    std::string Api() const { return row["api"].asString(); }
    std::string Method() const { return row["method"].asString(); }
};

void PrintTo(const Request& request, std::ostream* out);
const std::vector<Request>& AllRequests();
/// The rows of programs.json: each a program of bin/ that the system runs by itself, with "program" and its
/// "args", or for the iSCSI CGI its "action" and its body in "params"; "like" names the row (by its "name",
/// else its action) whose preparation it shares; the other keys are those of the requests' rows, and "again"
/// in "back" runs the program once more, whose exit status stands as the answer.
const std::vector<Request>& AllPrograms();
/// A request's or a program's name, as tests and tables name it.
std::string JobName(const Request& job);
/// The test's name of a row, for INSTANTIATE_TEST_SUITE_P.
std::string RowName(const testing::TestParamInfo<Request>& info);

/// The volumes, LUNs, targets, caches and their spaces as the state holds them, by name.
std::map<std::string, Json::Value> Belongings(const Json::Value& state);

/// The machine's files but its logs, its state with its lock, the locks of living processes and the empty
/// files that only carry a lock, by path. Times differ from run to run, so files of a time are left out, and
/// times in a file stand as "TIME".
std::map<std::string, std::string> Files(support::Machine& machine);

/// Makes the request's preparations and adds a volume, a LUN and a cache that no request names.
void Prepare(support::Machine& machine, const Request& request);
/// The same, and tells the first request of the preparation that failed; empty when none did.
std::string TryPrepare(support::Machine& machine, const Request& request);

/// Folds what the clock times in a state: a job's work with no process behind it, and times as texts.
void FoldTimes(Json::Value& value);

/// The machine's files at one moment.
class Snapshot {
public:
    explicit Snapshot(support::Machine& machine);
    /// Whether the state has changed, or a background process was started, since that moment.
    bool HasMoved() const;
    void Restore();

private:
    support::Machine& machine_;
    std::set<std::string> folders_;
    std::map<std::string, std::string> files_;
};

} // namespace whole

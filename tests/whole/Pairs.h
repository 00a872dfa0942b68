// The pairs of jobs that meet on something: taken from what each job touches in a clean run of its own, so
// that a new job, or a new thing that two jobs share, joins the sweep of two jobs at once by itself.
#pragma once

#include "whole/Requests.h"

#include <optional>
#include <set>

namespace whole {

/// Every job that changes something: the changing rows of the requests tables, and the programs of bin/.
std::vector<Request> ChangingJobs();

/// What each name of the machine's things stands for, in these states: a space's device, id and volume
/// path stand for "space DEVICE", a LUN's name, uuid and space id, and "lid N", for "LUN NAME", a target's
/// name and iqn, and "tid N", for "target NAME".
std::map<std::string, std::string> NamesOf(const std::vector<Json::Value>& states);
/// What a trace's line names of what jobs share: "disk sdb", the things of `names`, "file
/// /tmp/diskerasingpid" (a folder for a pattern), "the space lock", "the services"; a number that a call of
/// LUNs or of targets is given, or that a key "lid" or "tid" holds, as the LUN or target of that number.
std::set<std::string> Things(const Json::Value& line, const std::map<std::string, std::string>& names);
/// What a job's parameters name of those things, as a trace's line does, with its lids and tids.
std::set<std::string> ThingsOfParameters(const Json::Value& row,
                                         const std::map<std::string, std::string>& names);
/// The text with each disk that it names, as a device, a bare name or a folder of a path, renamed as `disks`
/// says.
std::string RenameDisks(const std::string& text, const std::map<std::string, std::string>& disks);
/// What a number stands for under a key of a request: "lid" or "tid", or nothing.
const char* IdOfKey(const std::string& key);
/// What both sets of things hold: the same thing, or a file in a folder that the other names.
std::set<std::string> Shared(const std::set<std::string>& a, const std::set<std::string>& b);
/// Whether the call takes or lets go of a lock or a claim.
bool TakesOrLetsGo(const std::string& call);

/// Runs the job alone, and tells whether it ended with all that it forked; one that did not is ended.
bool RunAlone(support::Machine& machine, const Request& job);

/// The preparation from which two jobs start: the keys of each one's own, where they can meet on one
/// machine; otherwise nothing, and `why` tells why not.
std::optional<Json::Value> Meeting(const Json::Value& first, const Json::Value& second, std::string& why);

struct Pair {
    Request first;
    Request second;
    Json::Value preparation;
    std::set<std::string> shared;
};

/// The pairs, and the pairs of jobs that share something but cannot meet, with why. They come from a clean
/// run of every job, which is made once for a build and kept beside it.
struct Pairs {
    std::vector<Pair> pairs;
    std::vector<std::pair<std::string, std::string>> apart;
};
const Pairs& DerivedPairs();

/// The standard input and the environment of a program's job on the machine, beside the machine's own
/// variables: for the iSCSI CGI, its body and what a client sends with it.
std::string ProgramInput(const Json::Value& row);
support::EnvVars ProgramVariables(support::Machine& machine, const Json::Value& row);

} // namespace whole

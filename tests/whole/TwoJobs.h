// Two jobs at once on a machine of their own: the first held at each of its calls in turn, in its request or
// in a worker, while the second runs as far as it can; then both go on. Afterwards no service was started
// while a deletion had them stopped, the machine is as the two jobs leave it one after the other, and nothing
// stays stopped, taken out, unmounted or half-made.
#pragma once

#include "support/Machine.h"
#include "whole/Requests.h"

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace whole {

/// A job of a row: a request, or a program of bin/ with its arguments, and for a job of the tables its row,
/// which tells a program's environment and input. The requests of `then` follow it, each once all that the
/// one before started has ended.
struct Side {
    std::string api;
    std::string method;
    support::Object params;
    std::string program;
    support::Texts arguments;
    support::Object faults;
    Json::Value row;
    std::vector<Side> then;
};

/// The side of a job of the tables.
Side SideOf(const Request& job);

struct Interleaving {
    std::string name;
    std::function<void(support::Machine&)> prepare;
    Side first;
    Side second;
    std::vector<Side> back;
    bool eitherAlone = false;
    /// For a derived pair: what the two share, and the calls at which the order cannot matter, by the held
    /// job's side and call, with why. Each job is then held only where the order can matter: at the calls
    /// that name what they share or take or let go of a lock or a claim, and at the call before each.
    std::optional<std::set<std::string>> shared;
    std::map<std::pair<bool, std::string>, std::string> leftOut;
    /// The points that are known to fail, by the held job's side and call (empty: every call), with the
    /// fault: each must still fail, so that the entry goes once its fault is mended.
    std::map<std::pair<bool, std::string>, std::string> failing;
    /// Only the first job is held, and also at its forks.
    bool firstHeldOnly = false;
    /// The first job acts on what it has seen of what it shares with the second: once it has looked at it,
    /// the second coming first is no end of theirs, and the first must find that what it saw has gone.
    bool keepsWhatItSaw = false;
    /// The first job's parameters name what the two share: each call of its request names it.
    bool namedByRequest = false;
    /// The names under which the jobs' calls name the things of a state; NamesOf when empty.
    std::function<std::map<std::string, std::string>(const Json::Value&)> namesOf;
};

void PrintTo(const Interleaving& row, std::ostream* out);

/// An entry of a sweep's table of rows that it leaves out or knows to fail: the held job, what runs beside it
/// (the other job, or the kind of thing replaced), the call at which it is held (none: every call), and why.
struct TableEntry {
    const char* held;
    const char* beside;
    const char* call;
    const char* why;
};

/// Sweeps the row, and returns the points that it leaves out, with why.
support::Texts SweepTwoJobs(const Interleaving& row);

} // namespace whole

// A simulated machine of a test's own, used through the programs in bin/ as a client would use it.
#pragma once

#include "support/Json.h"
#include "support/Process.h"

#include <functional>
#include <set>

namespace support {

inline constexpr const char* kStateFile = "/var/lib/kova/machine.json";

struct Answer {
    Outcome outcome;
    Json::Value json; ///< null when the output is not JSON

    Json::Value Data() const { return json["data"]; }
    Json::Value Extra() const { return json["error"]["extra"]; }
};

Answer AnswerIn(const Outcome& outcome);
void PrintTo(const Answer& answer, std::ostream* out);

using Entries = std::vector<Json::Value>;

/// The lines of a trace that record a change of a disk that another living process had claimed, each as
/// text. Every sweep fails on them: the change itself is the fault, whatever the end state looks like.
Texts ChangesOfClaimedDisks(const Entries& trace);

/// The default machine unless described otherwise, at time scale 0. It is made when it is first used.
class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;

    /// Replaces keys of the default description. Only before the machine is used.
    void Describe(const Object& keys);

    Answer Call(const std::string& api, const std::string& method, const Object& params = {});
    /// Calls, expects success, waits for the job and returns the answer's data.
    Json::Value Do(const std::string& api, const std::string& method, const Object& params = {});
    /// Returns when no background process is left.
    void Wait();
    /// Runs a program of bin/ on this machine, with the faults and the trace.
    Outcome Run(const std::string& program, const Texts& arguments, const std::string& input = "",
                const EnvVars& variables = {});
    EnvVars Variables();

    // Faults hold for the calls that follow.

    void Fail(const std::string& call, int error = 0);
    /// Any fault of the gate, such as {{"return", 1}} or {{"fail", true}, {"skip", 2}}.
    void Fault(const std::string& call, const Object& fault);
    void ClearFaults();
    /// Makes processes wait at the call until it is released, each once it has made `skip` such calls; with
    /// kForkedOnly, only those that a program forked, such as the workers of jobs.
    static constexpr bool kForkedOnly = true;
    void Hold(const std::string& call, unsigned skip = 0, bool forkedOnly = false);
    void Release(const std::string& call);
    /// Waits until the trace has the call so many times, and returns the process that made the last of them.
    int Reached(const std::string& call, size_t times = 1);
    /// Kills a process of the machine and waits until it has gone.
    void Kill(int pid);
    /// Whether the process has gone, or is a zombie.
    static bool HasEnded(int pid);
    /// For work that runs with no process: a large scale keeps it running while nobody has to wait.
    void SetTimeScale(double scale) { timeScale_ = scale; }

    // What a client sees. Looking is neither traced nor faulted.

    Json::Value Overview();
    Json::Value Volume(const std::string& id) { return Entry(Overview()["volumes"], "id", id); }
    Json::Value Pool(const std::string& id) { return Entry(Overview()["storagePools"], "id", id); }
    Json::Value Disk(const std::string& id) { return Entry(Overview()["disks"], "id", id); }

    // What was recorded.

    std::string Log() { return ReadFile("/var/log/messages"); }
    Entries Actions(const std::string& action);
    Entries Notifications();
    /// The trace's lines for that call; all of them for the empty name.
    Entries Trace(const std::string& call = "");
    /// The arguments of the first such call; null when there was none.
    Json::Value Args(const std::string& call);
    /// The traced calls that have one of these names, in the order in which they were made.
    Texts Order(const std::set<std::string>& calls);
    /// The calls whose order a job is made of (progress, lock, resync and tuning, action log, task manager,
    /// polling, sleeps, forks and exits, and the work that options ask for beside the main work), with the
    /// arguments that tell them apart, such as "ProgressUpdate 5 0" or "ActionLog::Repair end true": one list
    /// for each process, in the order of their first calls.
    std::vector<Texts> Steps();
    /// Empties the trace and the logs, so that what a test's preparation did is not in its way.
    void Forget();

    // The machine's files, by their paths on the machine.

    const std::string& Root();
    /// A folder for the test's own files, outside the machine.
    const std::string& Scratch() const { return scratch_; }
    bool Exists(const std::string& path);
    std::string ReadFile(const std::string& path);
    void WriteFile(const std::string& path, const std::string& text);
    Json::Value State();
    /// Changes the state behind the module's back, as a failing disk would. Only while no job runs.
    void EditState(const std::function<void(Json::Value&)>& edit);

private:
    Outcome RunQuietly(const Texts& arguments);
    std::string ReleaseFile(const std::string& call) const { return scratch_ + "/release-" + call; }

    std::string scratch_;
    std::string root_;
    Object description_;
    Object faults_;
    std::set<std::string> held_;
    double timeScale_ = 0;
};

/// Waits for something that another process brings about; throws when it never happens.
void Await(const std::string& what, const std::function<bool()>& happened);

} // namespace support

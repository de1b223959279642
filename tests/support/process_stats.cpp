/*
 * Measures what processes cost in processor time and context switches, using the counters Linux
 * keeps under /proc. SampleProcess takes one snapshot of a process, with the counters keyed by
 * thread id, and CostBetween turns two lists of snapshots into rates. The lists are matched by
 * position, so the same processes must be sampled in the same order both times.
 */
#include "support/process_stats.h"

#include <dirent.h>
#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tonolad::testing {

namespace {

std::vector<pid_t> Threads(pid_t pid)
{
    std::vector<pid_t> tids;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                tids.push_back(static_cast<pid_t>(std::stol(e->d_name)));
        closedir(d);
    }
    return tids;
}

uint64_t StatusField(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The colon must follow the name directly, so a name that is only the beginning of a
        // longer field does not match. From "VmRSS:    1234 kB" the stream skips the blanks and
        // yields 1234. A missing file and a missing field both give 0.
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
            std::istringstream fields(line.substr(name.size() + 1));
            uint64_t value = 0;
            fields >> value;
            return value;
        }
    }
    return 0;
}

} // namespace

ProcessSample SampleProcess(pid_t pid)
{
    ProcessSample sample;
    sample.when = std::chrono::steady_clock::now();
    const std::string base = "/proc/" + std::to_string(pid);
    sample.alive = std::ifstream(base + "/stat").good();
    if (!sample.alive)
        return sample;
    sample.rssKb = StatusField(base + "/status", "VmRSS");
    sample.peakRssKb = StatusField(base + "/status", "VmHWM");
    for (pid_t tid : Threads(pid)) {
        const std::string task = base + "/task/" + std::to_string(tid);
        std::ifstream schedstat(task + "/schedstat");
        uint64_t ns = 0;
        // The first number in schedstat is the time the thread has spent on a processor, in
        // nanoseconds.
        if (schedstat >> ns)
            sample.cpuNs[tid] = ns;
        sample.switches[tid] = StatusField(task + "/status", "voluntary_ctxt_switches") +
                               StatusField(task + "/status", "nonvoluntary_ctxt_switches");
    }
    return sample;
}

ProcessCost CostBetween(const std::vector<ProcessSample>& before, const std::vector<ProcessSample>& after)
{
    ProcessCost cost;
    if (before.empty() || before.size() != after.size())
        return cost;
    const double seconds = std::chrono::duration<double>(after.front().when - before.front().when).count();
    if (seconds <= 0.0)
        return cost;
    double cpuNs = 0.0, switches = 0.0;
    for (size_t i = 0; i < before.size(); ++i) {
        for (const auto& [tid, ns] : after[i].cpuNs) {
            // A thread that started between the samples has no earlier value and counts from 0;
            // one that ended in between is not counted.
            const auto was = before[i].cpuNs.find(tid);
            cpuNs += static_cast<double>(ns - (was == before[i].cpuNs.end() ? 0 : was->second));
        }
        for (const auto& [tid, n] : after[i].switches) {
            const auto was = before[i].switches.find(tid);
            switches += static_cast<double>(n - (was == before[i].switches.end() ? 0 : was->second));
        }
    }
    // The percentage is of one processor, summed over threads and processes: two threads that each
    // ran 0.5 s within 2 s give 50, and several busy threads can exceed 100.
    cost.cpuPercent = 100.0 * cpuNs / 1e9 / seconds;
    cost.wakeupsPerSecond = switches / seconds;
    return cost;
}

bool PinToFirstProcessor(pid_t pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    bool ok = true;
    // Affinity belongs to a thread, so each is set in turn; threads created later inherit it from
    // their creator. The call stands before "&& ok" so that one failure does not skip the
    // remaining threads.
    for (pid_t tid : Threads(pid))
        ok = sched_setaffinity(tid, sizeof set, &set) == 0 && ok;
    return ok;
}

} // namespace tonolad::testing

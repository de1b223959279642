#pragma once
// What a process costs, read from /proc: processor time and context switches
// summed over its threads, and its resident memory.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace tonolad::testing {

struct ProcessSample {
    std::chrono::steady_clock::time_point when;
    // Per thread: nanoseconds on a processor, and voluntary + involuntary
    // context switches (every sleep that ends is one; a busy thread that is
    // preempted adds the involuntary ones).
    std::map<pid_t, uint64_t> cpuNs;
    std::map<pid_t, uint64_t> switches;
    uint64_t rssKb = 0;
    uint64_t peakRssKb = 0; // the most it has held (VmHWM)
    bool alive = false;
};

ProcessSample SampleProcess(pid_t pid);

struct ProcessCost {
    double cpuPercent = 0.0; // of one processor
    double wakeupsPerSecond = 0.0;
};
// Between two samples of the same processes (threads that ended in between are
// not counted; new ones count from their start).
ProcessCost CostBetween(const std::vector<ProcessSample>& before, const std::vector<ProcessSample>& after);

// Pins every thread of the process to processor 0; false when refused.
bool PinToFirstProcessor(pid_t pid);

} // namespace tonolad::testing

/*
 * Compares two settings states field by field and changes process-wide conditions for the length
 * of a scope. The comparisons use EXPECT, so one run reports each field that differs; a full round
 * trip needs both of them, one for the controls and one for the block. The two scope classes save
 * the present value when constructed and put it back when destroyed. They act on the whole
 * process, so nested objects of one kind must end in the reverse order of their making.
 */
#pragma once
// Helpers of the settings tests: comparisons of what the file holds, resource
// limits and another current directory; the files themselves in
// support/test_files.h.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace tonolad::testing {

} // namespace tonolad::testing

#include "settings/settings_file.h"

namespace tonolad::testing {

inline void ExpectSameControls(const SettingsControls& a, const SettingsControls& b)
{
    EXPECT_EQ(a.channel1.frequencyText, b.channel1.frequencyText);
    EXPECT_EQ(a.channel2.frequencyText, b.channel2.frequencyText);
    EXPECT_EQ(a.phaseText, b.phaseText);
    EXPECT_EQ(a.sweepStartText, b.sweepStartText);
    EXPECT_EQ(a.sweepEndText, b.sweepEndText);
    EXPECT_EQ(a.sweepStepText, b.sweepStepText);
    EXPECT_EQ(a.channel1.amplitudeText, b.channel1.amplitudeText);
    EXPECT_EQ(a.frequencyStepText, b.frequencyStepText);
    EXPECT_EQ(a.amplitudeStepText, b.amplitudeStepText);
    EXPECT_EQ(a.channel2.amplitudeText, b.channel2.amplitudeText);
    EXPECT_EQ(a.channel2.on, b.channel2.on);
    EXPECT_EQ(a.channel1.on, b.channel1.on);
    EXPECT_EQ(a.frequencyStepPosition, b.frequencyStepPosition);
    EXPECT_EQ(a.channel1.amplitudePercent, b.channel1.amplitudePercent);
    EXPECT_EQ(a.amplitudeStepPosition, b.amplitudeStepPosition);
    EXPECT_EQ(a.channel2.amplitudePercent, b.channel2.amplitudePercent);
}

// The members of the block that the file holds.
inline void ExpectSameSettingsValues(const ParameterBlock& a, const ParameterBlock& b)
{
    EXPECT_EQ(a.Wave1, b.Wave1);
    EXPECT_EQ(a.Wave2, b.Wave2);
    EXPECT_EQ(a.FreqStep, b.FreqStep);
    EXPECT_EQ(a.AmpStep, b.AmpStep);
    EXPECT_EQ(a.AmpSweep, b.AmpSweep);
    EXPECT_EQ(a.SweepFreqFrom, b.SweepFreqFrom);
    EXPECT_EQ(a.SweepFreqTo, b.SweepFreqTo);
    EXPECT_EQ(a.SweepFreqStep, b.SweepFreqStep);
    EXPECT_EQ(a.SweepAmpFrom, b.SweepAmpFrom);
    EXPECT_EQ(a.SweepAmpTo, b.SweepAmpTo);
    EXPECT_EQ(a.SweepAmpStep, b.SweepAmpStep);
}

// Lowers a resource limit for the life of the object.
class ScopedLimit {
public:
    // A throw from here means that the destructor does not run, which is right, as no limit has
    // been changed by then.
    ScopedLimit(int resource, rlim_t soft) : resource_(resource)
    {
        if (getrlimit(resource_, &saved_) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit lowered = saved_;
        // Only the soft limit moves. The hard limit stays as it was, so the destructor can raise
        // the soft one again without special rights.
        lowered.rlim_cur = soft;
        if (setrlimit(resource_, &lowered) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }
    // A copy would restore the saved limit a second time, possibly while another object still
    // needs its own.
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

private:
    int resource_;
    rlimit saved_{};
};

// Runs in another current directory for the life of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCurrentDir()
    {
        // The overload with an error code does not throw on a failed change; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path saved_;
};

} // namespace tonolad::testing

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
    EXPECT_EQ(a.Edit1, b.Edit1);
    EXPECT_EQ(a.Edit2, b.Edit2);
    EXPECT_EQ(a.Edit3, b.Edit3);
    EXPECT_EQ(a.Edit4, b.Edit4);
    EXPECT_EQ(a.Edit5, b.Edit5);
    EXPECT_EQ(a.Edit6, b.Edit6);
    EXPECT_EQ(a.Label4, b.Label4);
    EXPECT_EQ(a.Label5, b.Label5);
    EXPECT_EQ(a.Label7, b.Label7);
    EXPECT_EQ(a.Label8, b.Label8);
    EXPECT_EQ(a.CheckBox1, b.CheckBox1);
    EXPECT_EQ(a.CheckBox2, b.CheckBox2);
    EXPECT_EQ(a.UpDown1, b.UpDown1);
    EXPECT_EQ(a.UpDown4, b.UpDown4);
    EXPECT_EQ(a.UpDown5, b.UpDown5);
    EXPECT_EQ(a.UpDown6, b.UpDown6);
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
    ScopedLimit(int resource, rlim_t soft) : resource_(resource)
    {
        if (getrlimit(resource_, &saved_) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        if (setrlimit(resource_, &lowered) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }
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
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path saved_;
};

} // namespace tonolad::testing

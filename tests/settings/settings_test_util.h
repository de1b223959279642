#pragma once
// Helpers of the settings tests: a private temporary directory and whole-file
// reading and writing.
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

namespace tonolad::testing {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tonolad-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

    // The names in the directory, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines joined, each followed by the given line end.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + end;
    return text;
}

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on, phase 90, steps 10 Hz and 1 %, frequency kind 20 -> 20000 Hz
// step 0.01, amplitude kind 0 -> 100 % step 1.
inline std::vector<std::string> ExampleLines()
{
    return {"1000", "50", "1", "90", "1", "440", "25", "3", "1", "10", "1", "0", "20", "20000",
            " 1.00000000000000E-0002", " 0.00000000000000E+0000", " 1.00000000000000E+0002",
            " 1.00000000000000E+0000"};
}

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

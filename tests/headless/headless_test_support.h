#pragma once
// What the headless tests share: a private directory with a settings file,
// the export run as the program runs it, and the stream a start should play,
// made on the side from the synthesis alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "headless/export_wav.h"
#include "headless/start.h"
#include "support/sound_stream_support.h"

namespace tonolad::headless::testing {

namespace fs = std::filesystem;
using tonolad::testing::StreamSynth;
using tonolad::testing::Voice;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on, phase 90, steps 10 Hz and 1 %, frequency kind 20 -> 20000
// Hz step 0.01, amplitude kind 0 -> 100 % step 1.
inline std::vector<std::string> ExampleLines()
{
    return {"1000", "50", "1", "90", "1", "440", "25", "3", "1", "10", "1", "0", "20", "20000",
            " 1.00000000000000E-0002", " 0.00000000000000E+0000", " 1.00000000000000E+0002",
            " 1.00000000000000E+0000"};
}

inline constexpr int64_t kBufferFrames = 16384;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tonolad-headless-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteSettings(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteBytes(path, text);
}

// The export as the program makes it: prepared, then written.
inline std::string Export(StartRequest request, const std::string& path, int64_t frames)
{
    PreparedStart start = PrepareStart(request);
    ExportRequest out;
    out.path = path;
    out.frames = frames;
    return ExportWav(start, out);
}

// The stream's bytes, buffer after buffer: voices[k] plays in buffer k, each
// channel's time carried on from the one before; cut to `frames` frames.
inline std::string ExpectedStream(const std::vector<Voice>& voices, double time2, int64_t frames)
{
    StreamSynth synth(65536, 48000, 0.0, time2);
    std::string bytes;
    for (const Voice& v : voices) {
        const std::vector<uint8_t> buffer = synth.Next(v);
        bytes.append(buffer.begin(), buffer.end());
    }
    bytes.resize(static_cast<size_t>(frames) * 4);
    return bytes;
}

inline size_t BuffersFor(int64_t frames)
{
    return static_cast<size_t>((frames + kBufferFrames - 1) / kBufferFrames);
}

} // namespace tonolad::headless::testing

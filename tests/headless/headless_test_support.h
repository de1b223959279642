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
#include "headless/wave_names.h"
#include "support/sound_stream_support.h"
#include "support/test_files.h"

namespace tonolad::headless::testing {

namespace fs = std::filesystem;
using tonolad::testing::StreamSynth;
using tonolad::testing::Voice;
using tonolad::testing::ExampleLines;
using tonolad::testing::ReadBytes;
using tonolad::testing::TempDir;
using tonolad::testing::WriteBytes;

inline constexpr int64_t kBufferFrames = 16384;

inline void WriteSettings(const std::string& path, const std::vector<std::string>& lines)
{
    WriteBytes(path, tonolad::testing::JoinLines(lines));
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

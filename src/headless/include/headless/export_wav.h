#pragma once
// The exact WAV export: the first frames a start plays, written to a file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/buffer_stream.h"
#include "headless/wav_file.h"
#include "start/start_sequence.h"

namespace tonolad::headless {

struct ExportRequest {
    std::string path; // "-": standard output (headless/wav_output.h)
    int64_t frames = 0; // 1..WavMaxFrames of the stream's format
    // Where to show how far the export has come, a line rewritten in place
    // (a terminal); nullptr: nowhere. Shown only once the export has taken
    // progressAfter, so a short one leaves no trace.
    std::FILE* progress = nullptr;
    std::chrono::milliseconds progressAfter{1000};
    // Asked between buffers; true gives the export up (nothing is written).
    std::function<bool()> interrupted;
};

// The frames of `seconds` of the stream at the rate, to the nearest frame;
// beyond the 64-bit range (no WAV file holds that much) the largest number.
int64_t ExportFrames(double seconds, int32_t sampleRate = kProgramSampleRate);

// The longest export in the format at the rate, in seconds: the most frames a
// WAV file holds.
double ExportMaxSeconds(SampleFormat format, int32_t sampleRate);

// Starts as ApplyStart does and writes the first request.frames frames of the
// stream the worker would play (engine/buffer_stream.h), sweep steps between
// buffers included, as RIFF/WAVE (headless/wav_file.h) in the block's format
// and rate. A file is replaced
// as the settings file is (files/replace_file.h): on any failure nothing is
// left at the path, or the file that was there stays as it was. Standard
// output, a pipe or a device is written straight (headless/wav_output.h).
// Returns "" when the file is in place, else the message ("cannot write
// out.wav: No space left on device", "cannot write to standard output:
// Broken pipe").
std::string ExportWav(PreparedStart& start, const ExportRequest& request);

} // namespace tonolad::headless

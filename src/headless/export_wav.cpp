/*
 * Renders a fixed number of frames into a WAV by running the worker's synthesis without a sound
 * device. ExportWav applies the start, writes the header, then alternates synthesis and writing
 * until the requested length is reached, and commits last. Buffers pass through the shared
 * parameter block, so the export uses the same state as a playing worker. Failures come back as
 * message text, and an empty string means success.
 */
#include "headless/export_wav.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

#include "engine/buffer_stream.h"
#include "engine/errors.h"
#include "engine/parameter_block.h"
#include "headless/wav_file.h"
#include "headless/wav_output.h"

namespace tonolad::headless {
namespace {

std::string CannotWrite(const WavOutput& out, int err)
{
    return (out.StandardOutput() ? "cannot write to " : "cannot write ") + out.Name() + ": " + std::strerror(err);
}

// "\r37 %" at most every tenth of a second, once the export has run long
// enough to be worth watching.
class Progress {
public:
    Progress(std::FILE* out, std::chrono::milliseconds after, std::string path)
        : out_(out), after_(after), path_(std::move(path)), started_(Clock::now())
    {
    }
    void Show(int64_t done, int64_t total)
    {
        if (out_ == nullptr)
            return;
        const auto now = Clock::now();
        // The first line waits for after_ to pass and later ones for 100 ms since the last. last_
        // means nothing until shown_ is set, hence the order of the test.
        if (now - started_ < after_ || (shown_ && now - last_ < std::chrono::milliseconds(100)))
            return;
        last_ = now;
        shown_ = true;
        std::fprintf(out_, "\rtonolad: exporting %s: %3d %%", path_.c_str(), static_cast<int>(done * 100 / total));
        std::fflush(out_);
    }
    // Ends a shown line: with 100 % on success, blank otherwise.
    void End(bool done)
    {
        // An export too short to have shown a line must not print one now.
        if (!shown_)
            return;
        if (done)
            std::fprintf(out_, "\rtonolad: exporting %s: 100 %%\n", path_.c_str());
        else
            std::fputc('\n', out_);
        std::fflush(out_);
    }

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    std::chrono::milliseconds after_;
    std::string path_;
    Clock::time_point started_;
    Clock::time_point last_{};
    bool shown_ = false;
};

} // namespace

int64_t ExportFrames(double seconds)
{
    const double frames = std::round(seconds * kProgramSampleRate);
    // The bound lies just under 2^63, beyond which the cast would be undefined. Written as a
    // negated comparison it also catches NaN, which then fails frames > 0 and gives 0, as negative
    // lengths do.
    if (!(frames < 9.2e18))
        return frames > 0 ? std::numeric_limits<int64_t>::max() : 0;
    return frames > 0 ? static_cast<int64_t>(frames) : 0;
}

std::string ExportWav(PreparedStart& start, const ExportRequest& request)
{
    // Checked before ApplyStart, so a refused length changes neither the parameters nor the
    // output.
    if (request.frames < 1 || request.frames > kWavMaxFrames)
        return "cannot write " + request.path + ": " + std::to_string(request.frames) +
               " frames do not fit a WAV file";
    try {
        ApplyStart(start);
    } catch (const Error& e) {
        return e.what();
    }
    // Read after ApplyStart, so that the sizes and the header's rate are those of this start.
    const BufferParams format = Params().TakeForBuffer();
    const int32_t values = format.BufferSize / 2; // 16-bit values in one stereo buffer
    // A frame is one value per channel: a BufferSize of 65536 bytes holds 32768 values, or 16384
    // frames. It must be above 0, or the loop below would not advance.
    const int64_t bufferFrames = values / 2;

    WavOutput out(request.path);
    if (out.Error() != 0)
        return CannotWrite(out, out.Error());
    // The header carries the final length up front, so it need not be patched later, which a pipe
    // would not allow.
    const auto header = WavHeader(request.frames, format.SampleRate);
    if (const int err = out.Write(header.data(), header.size()); err != 0)
        return CannotWrite(out, err);

    // The worker's memory: the scratch blocks start silent and carry over.
    std::vector<int16_t> buffer(static_cast<size_t>(values));
    std::vector<int16_t> scratch1(static_cast<size_t>(bufferFrames));
    std::vector<int16_t> scratch2(static_cast<size_t>(bufferFrames));

    Progress progress(request.progress, request.progressAfter, out.Name());
    for (int64_t written = 0; written < request.frames;) {
        // The first buffer plays the start values untouched; a step before it would shift the
        // whole sweep one buffer early compared with the worker.
        if (written > 0)
            SweepBetweenBuffers();
        SynthesiseBuffer(buffer.data(), scratch1.data(), scratch2.data(), values, format.SampleRate);
        // WAV samples are little-endian, so a big-endian machine swaps each pair of bytes: 0x1234
        // becomes 0x3412.
        if constexpr (std::endian::native == std::endian::big) {
            for (int16_t& v : buffer)
                v = static_cast<int16_t>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v) << 8);
        }
        // The last buffer is cut to the length asked for.
        const int64_t frames = std::min(bufferFrames, request.frames - written);
        // With 16384-frame buffers, 40000 frames go out as 16384, 16384 and 7232.
        if (const int err = out.Write(buffer.data(), static_cast<size_t>(frames) * kWavFrameBytes); err != 0) {
            progress.End(false);
            return CannotWrite(out, err);
        }
        written += frames;
        progress.Show(written, request.frames);
        // Not asked after the last buffer: by then all the frames are written and only the commit
        // remains.
        if (written < request.frames && request.interrupted && request.interrupted()) {
            progress.End(false);
            // Straight output has already left and cannot be taken back, so the message says that
            // a partial WAV exists.
            if (out.Straight())
                return "interrupted; " + out.Name() + " holds only the start of the WAV";
            return "interrupted; " + request.path + " was not written";
        }
    }
    // Committing can still fail, so 100 % is shown only after it succeeds.
    if (const int err = out.Commit(); err != 0) {
        progress.End(false);
        return CannotWrite(out, err);
    }
    progress.End(true);
    return "";
}

} // namespace tonolad::headless

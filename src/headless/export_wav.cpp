/*
 * Renders the opening frames of a prepared start offline, buffer by buffer, and writes them out as
 * a WAV. Data goes from the shared parameter block through the synthesis buffer to the output,
 * which is committed only after the last frame. The order is fixed: the length is checked before
 * the block or the target is touched, the start is applied before the buffer parameters are taken,
 * and the header goes out before the samples. Failures come back as message text, and leaving
 * early drops an uncommitted replacement with its temporary file.
 */
#include "headless/export_wav.h"

#include <algorithm>
#include <bit>
#include <utility>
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
        // The first line waits for after_, counted from construction; last_ means something only
        // once shown_ is set.
        if (now - started_ < after_ || (shown_ && now - last_ < std::chrono::milliseconds(100)))
            return;
        last_ = now;
        shown_ = true;
        // The length check in ExportWav keeps done * 100 far inside 64 bits. The division rounds
        // down, so 100 appears only when done equals total.
        std::fprintf(out_, "\rtonolad: exporting %s: %3d %%", path_.c_str(), static_cast<int>(done * 100 / total));
        std::fflush(out_);
    }
    // Ends a shown line: with 100 % on success, blank otherwise.
    void End(bool done)
    {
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

int64_t ExportFrames(double seconds, int32_t sampleRate)
{
    const double frames = std::round(seconds * sampleRate);
    // Negated so that NaN enters too and comes out as 0, while infinity gives the maximum. The
    // bound lies just under 2^63 (about 9.22e18), which keeps the cast below in range.
    if (!(frames < 9.2e18))
        return frames > 0 ? std::numeric_limits<int64_t>::max() : 0;
    return frames > 0 ? static_cast<int64_t>(frames) : 0;
}

double ExportMaxSeconds(SampleFormat format, int32_t sampleRate)
{
    return static_cast<double>(WavMaxFrames(format)) / sampleRate;
}

std::string ExportWav(PreparedStart& start, const ExportRequest& request)
{
    const SampleFormat sampleFormat = Params().Locked([](const ParameterBlock& b) { return b.Format; });
    if (request.frames < 1 || request.frames > WavMaxFrames(sampleFormat))
        return "cannot write " + request.path + ": " + std::to_string(request.frames) +
               " frames do not fit a WAV file";
    try {
        ApplyStart(start);
    } catch (const Error& e) {
        return e.what();
    }
    const BufferParams format = Params().TakeForBuffer();
    // The frame count doesn't depend on the format, but the buffer's bytes do: a BufferSize of
    // 8192 gives 2048 frames, which take 12288 bytes at 6 bytes a frame.
    const int32_t bufferFrames = format.BufferSize / 4;
    const PcmLayout layout = PackedLayout(format.Format);
    const auto frameBytes = static_cast<size_t>(WavFrameBytes(format.Format));

    WavOutput out(request.path);
    if (out.Error() != 0)
        return CannotWrite(out, out.Error());
    // The header already states the full length, so the loop must deliver exactly request.frames.
    const auto header = WavHeader(request.frames, format.SampleRate, format.Format);
    if (const int err = out.Write(header.data(), header.size()); err != 0)
        return CannotWrite(out, err);

    // The worker's memory: the scratch blocks start silent and carry over.
    const auto scratchBytes = static_cast<size_t>(bufferFrames) * static_cast<size_t>(ChannelSampleBytes(format.Format));
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferFrames) * frameBytes);
    // Rounded up to whole 32-bit words: 4098 bytes need 1025.
    std::vector<uint32_t> scratch1((scratchBytes + 3) / 4);
    std::vector<uint32_t> scratch2((scratchBytes + 3) / 4);

    Progress progress(request.progress, request.progressAfter, out.Name());
    for (int64_t written = 0; written < request.frames;) {
        // Sweep steps fall between buffers only, so three buffers get two.
        if (written > 0)
            SweepBetweenBuffers();
        SynthesiseBuffer(layout, buffer.data(), scratch1.data(), scratch2.data(), bufferFrames, format.SampleRate);
        if constexpr (std::endian::native == std::endian::big) {
            // InterleaveChannels writes 16 bits in the host's order; the other layouts are little-endian already.
            if (layout == PcmLayout::S16_LE)
                for (size_t i = 0; i + 1 < buffer.size(); i += 2)
                    std::swap(buffer[i], buffer[i + 1]);
        }
        // The last buffer is cut to the length asked for.
        const int64_t frames = std::min<int64_t>(bufferFrames, request.frames - written);
        // A full buffer is synthesised even at the end: 5000 frames in buffers of 2048 are written
        // as 2048, 2048 and 904.
        if (const int err = out.Write(buffer.data(), static_cast<size_t>(frames) * frameBytes); err != 0) {
            progress.End(false);
            return CannotWrite(out, err);
        }
        written += frames;
        progress.Show(written, request.frames);
        // Not asked after the last buffer, so a finished export is still committed. An empty
        // function is tested first because calling it would throw.
        if (written < request.frames && request.interrupted && request.interrupted()) {
            progress.End(false);
            if (out.Straight())
                return "interrupted; " + out.Name() + " holds only the start of the WAV";
            return "interrupted; " + request.path + " was not written";
        }
    }
    // A replaced file is synced and renamed here, which can still fail, so 100 % is confirmed only
    // afterwards.
    if (const int err = out.Commit(); err != 0) {
        progress.End(false);
        return CannotWrite(out, err);
    }
    progress.End(true);
    return "";
}

} // namespace tonolad::headless

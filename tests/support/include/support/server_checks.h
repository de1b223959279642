#pragma once
// What the tests against real sound servers check of what the sink's monitor
// heard, told readably, and the path each test runs on in its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "support/monitor_recorder.h"
#include "support/sound_server.h"
#include "support/tone_analysis.h"

namespace tonolad::servers {
// Test names and messages show the path by name.
inline void PrintTo(ServerPath path, std::ostream* out)
{
    *out << PathName(path);
}
} // namespace tonolad::servers

namespace tonolad::servers::testing {

inline std::string PathParamName(const ::testing::TestParamInfo<ServerPath>& info)
{
    std::string name = PathName(info.param);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Lets what was played reach the recorder (half a second more recorded after
// the stream ended), then ends the recording.
inline void CatchUpAndStop(MonitorRecorder& recorder)
{
    recorder.WaitForFrames(recorder.TotalFrames() + 24000);
    recorder.Stop();
}

// The machine's load, for messages about gaps: a busy machine starves servers.
inline std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return "load average " + one + " " + five;
}

inline double Seconds(size_t frames)
{
    return static_cast<double>(frames) / 48000.0;
}

// Where the channel falls silent for 5 ms or more within [from, to), as text;
// empty when it never does.
inline std::string DescribeGaps(const Samples& s, int channel, size_t from, size_t to)
{
    const auto gaps = SilentRuns(s, channel, from, to);
    std::ostringstream out;
    for (size_t i = 0; i < gaps.size() && i < 8; ++i)
        out << " at " << Seconds(gaps[i].start - from) << " s for " << 1000.0 * Seconds(gaps[i].length) << " ms;";
    if (gaps.size() > 8)
        out << " ... " << gaps.size() << " gaps in all";
    return out.str();
}

// Checks every whole second of [from, to) on the channel: the tone's frequency
// within 1 Hz and most of the power at it. Returns the seconds that fail.
inline std::string CheckTonePerSecond(const Samples& s, int channel, size_t from, size_t to, double hz)
{
    std::ostringstream out;
    int bad = 0;
    for (size_t at = from; at + 48000 <= to; at += 48000) {
        const double f = Frequency(s, channel, at, at + 48000, 48000);
        const double share = ToneShare(s, channel, at, at + 48000, hz, 48000);
        if (std::abs(f - hz) > 1.0 || share < 0.95) {
            if (++bad <= 5)
                out << " second " << Seconds(at - from) << ": " << f << " Hz, share " << share << ";";
        }
    }
    if (bad > 5)
        out << " ... " << bad << " seconds in all";
    return out.str();
}

// How long the channel has been a tone at hz (within 1 Hz) without a gap of
// 5 ms or more, up to the end of the recording, from frame `from` on; 0 when
// it is silent at the end or another tone. A server that was stopped may
// render the time it missed at once when it goes on (PulseAudio's null sink
// does), so what the recording holds after that point is no clock: the
// unbroken tone at its end is what tells that a player plays again.
inline double ToneAtTheEnd(const Samples& s, int channel, size_t from, double hz)
{
    const auto span = SoundSpan(s, channel, from);
    if (!span || FrameCount(s) - (span->last + 1) > 2400) // silent for 50 ms at the end
        return 0.0;
    size_t begin = span->first;
    const size_t end = span->last + 1;
    for (const Run& gap : SilentRuns(s, channel, begin, end))
        begin = std::max(begin, gap.start + gap.length);
    if (end < begin + 4800 || std::abs(Frequency(s, channel, begin, end, 48000) - hz) > 1.0)
        return 0.0;
    return Seconds(end - begin);
}

// When the sink took the first frame of channel 1 that sounds, from frame
// `from` of the whole recording (TotalFrames()) on, as seconds after `since`
// (negative: before it); nothing while none sounds, or no read of the
// recorder since `since` times it. A recorder started after the sound began
// gives its own start: the sound was there by then.
inline std::optional<double> SoundOnsetAfter(const MonitorRecorder& recorder, size_t from,
                                             std::chrono::steady_clock::time_point since)
{
    const Samples s = recorder.Samples();
    const size_t forgotten = recorder.Forgotten();
    const auto span = SoundSpan(s, 0, from > forgotten ? from - forgotten : 0);
    const auto zero = recorder.FrameZero(since, std::chrono::steady_clock::now());
    if (!span || !zero)
        return std::nullopt;
    const auto at = *zero + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(Seconds(span->first + forgotten)));
    return std::chrono::duration<double>(at - since).count();
}

} // namespace tonolad::servers::testing

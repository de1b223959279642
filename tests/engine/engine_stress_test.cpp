// The engine under load: the window's operations in random order for a few
// seconds while the worker plays to a fast test device, then one more restart,
// after which the parameter block and the sound must agree with the controls as
// last applied. A watchdog turns a deadlock into a failure; the suite also runs
// this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/derive_parameters.h"
#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "engine/sweep.h"
#include "support/program_setup.h"
#include "support/test_sound_device.h"
#include "support/watchdog.h"
#include "synth/fill_channel.h"

namespace tonolad {
namespace {

using Clock = std::chrono::steady_clock;
using platform::TestSoundBackend;
using testing::Watchdog;

// Small buffers: many more buffer boundaries, and so many more chances for a
// change to land in the middle of a synthesis, than the real 65536 bytes.
constexpr int32_t kBufferSize = 8192;
constexpr int32_t kSampleRate = 48000;

// What the window's controls hold, plus the few window-side actions the
// handlers take on the block, done the way the handlers do them.
struct Window {
    ControlsState controls;
    std::atomic<int> deviceErrors{0};
    std::atomic<int> progressCalls{0};
    std::atomic<int32_t> lastProgress{0};

    void ApplyControls() { DeriveParameters(controls); }

    void Install()
    {
        GeneratorHooks hooks;
        hooks.ApplyControls = [this] { ApplyControls(); };
        hooks.ShowDeviceError = [this] { ++deviceErrors; };
        hooks.ShowProgress = [this](int32_t position) {
            lastProgress = position;
            ++progressCalls;
        };
        SetGeneratorHooks(hooks);
    }
};

std::string RandomFrequencyText(std::mt19937& random)
{
    switch (random() % 24) {
    case 0:
        return "abc"; // no number: frequency 0
    case 1:
        return "0";
    case 2:
        return "$3E8";
    case 3:
        return std::to_string(random() % 22000 + 1) + "Hz";
    default:
        return std::to_string(random() % 22000 + 1);
    }
}

std::string RandomPhaseText(std::mt19937& random)
{
    switch (random() % 16) {
    case 0:
        return "x"; // not a whole integer: the conversion error
    case 1:
        return "360";
    default:
        return std::to_string(static_cast<int>(random() % 721) - 180);
    }
}

struct Tally {
    int operations = 0;
    int restarts = 0;
    int errors = 0;
};

// One random operation of the window thread.
void RandomOperation(Window& w, std::mt19937& random, Tally& tally)
{
    ++tally.operations;
    try {
        switch (random() % 12) {
        case 0: { // a waveform button of either channel
            const int32_t code = static_cast<int32_t>(random() % 5) + 1;
            const bool first = random() % 2;
            Params().Locked([&](ParameterBlock& b) { (first ? b.Wave1 : b.Wave2) = code; });
            w.ApplyControls();
            break;
        }
        case 1: { // an amplitude up-down: straight into the block
            const int32_t percent = static_cast<int32_t>(random() % 101);
            if (random() % 2) {
                w.controls.channel1.amplitudePercent = percent;
                Params().Locked([&](ParameterBlock& b) { b.Amp1 = PercentToRaw(percent); });
            } else {
                w.controls.channel2.amplitudePercent = percent;
                Params().Locked([&](ParameterBlock& b) { b.Amp2 = PercentToRaw(percent); });
            }
            break;
        }
        case 2: // a channel check box
            if (random() % 2)
                w.controls.channel2.on = !w.controls.channel2.on;
            else
                w.controls.channel1.on = !w.controls.channel1.on;
            w.ApplyControls();
            break;
        case 3: // the linked-mode button
            Params().Locked([](ParameterBlock& b) { b.Linked = !b.Linked; });
            w.ApplyControls();
            break;
        case 4: // a frequency entry confirmed with Enter
            (random() % 2 ? w.controls.channel1.frequencyText : w.controls.channel2.frequencyText) = RandomFrequencyText(random);
            ++tally.restarts;
            RestartGenerator(static_cast<int32_t>(random() % 3));
            break;
        case 5: // the phase entry
            w.controls.phaseText = RandomPhaseText(random);
            ++tally.restarts;
            RestartGenerator(static_cast<int32_t>(random() % 3));
            break;
        case 6: { // the sweep started, with fresh field texts
            const bool amp = Params().Locked([](ParameterBlock& b) { return b.AmpSweep; });
            const std::string from = std::to_string(random() % (amp ? 101 : 3000));
            const std::string to = random() % 8 == 0 ? from : std::to_string(random() % (amp ? 101 : 22000));
            const std::string step = random() % 2 ? "0.5" : "-1.25";
            Params().Locked([&](ParameterBlock& b) {
                b.SweepOn = true;
                ReadSweepField(b, SweepField::Start, from, kSweepStartCut);
                ReadSweepField(b, SweepField::End, to, kSweepStartCut);
                ReadSweepField(b, SweepField::Step, step, kSweepStartCut);
                SetChannel1ToSweepStart(b);
                b.OutWave2 = 0;
            });
            break;
        }
        case 7: // the sweep stopped
            Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
            w.ApplyControls();
            break;
        case 8: // the sweep kind switched (which stops the sweep)
            Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
            w.ApplyControls();
            Params().Locked([](ParameterBlock& b) { b.AmpSweep = !b.AmpSweep; });
            break;
        case 9: // the restart button, with a shortened pause
            ++tally.restarts;
            RestartGenerator(static_cast<int32_t>(random() % 3));
            break;
        case 10: // a stop and a start of their own
            StopGenerator();
            StartGenerator();
            break;
        default: // the user does nothing for a moment
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            break;
        }
    } catch (const Error&) {
        ++tally.errors; // the window would show it; the program goes on
    }
}

// The stereo stream FillChannel and InterleaveChannels give for the derived
// values, buffer after buffer, each channel's time carried on.
std::vector<std::vector<uint8_t>> ExpectedStream(int32_t wave1, int32_t freq1, int32_t amp1, double time1,
                                                 int32_t wave2, int32_t freq2, int32_t amp2, double time2,
                                                 size_t buffers)
{
    const int32_t values = kBufferSize / 2;
    std::vector<int16_t> ch1(static_cast<size_t>(values / 2)), ch2(static_cast<size_t>(values / 2));
    std::vector<int16_t> stereo(static_cast<size_t>(values));
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < buffers; ++i) {
        FillChannel(ch1.data(), wave1, freq1, amp1, values, time1, kSampleRate);
        FillChannel(ch2.data(), wave2, freq2, amp2, values, time2, kSampleRate);
        InterleaveChannels(stereo.data(), ch1.data(), ch2.data(), values);
        const auto* bytes = reinterpret_cast<const uint8_t*>(stereo.data());
        out.emplace_back(bytes, bytes + kBufferSize);
    }
    return out;
}

// Index of the first recorded buffer at or after `from` equal to `first`, or -1.
long FindBuffer(const std::vector<std::vector<uint8_t>>& recorded, size_t from, const std::vector<uint8_t>& first)
{
    for (size_t i = from; i < recorded.size(); ++i)
        if (recorded[i] == first)
            return static_cast<long>(i);
    return -1;
}

// The operations follow one seed, the same in every run unless
// TONOLAD_STRESS_SEED names another: a failure can be replayed, and other
// sequences tried at will. False when the variable holds no number.
bool StressSeed(unsigned& seed)
{
    seed = 20261216;
    const char* text = std::getenv("TONOLAD_STRESS_SEED");
    if (text == nullptr || *text == '\0')
        return true;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || errno != 0 || value > std::numeric_limits<unsigned>::max())
        return false;
    seed = static_cast<unsigned>(value);
    return true;
}

class EngineStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.controls = testing::ProgramSetup(kBufferSize);
        window_.Install();
    }
    void TearDown() override
    {
        StopGenerator();
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
    }

    Window window_;
};

TEST_F(EngineStress, RandomOperationsWhilePlayingEndInAStateThatMatchesTheControls)
{
    unsigned seed = 0;
    ASSERT_TRUE(StressSeed(seed)) << "TONOLAD_STRESS_SEED is not a number";
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TONOLAD_STRESS_SEED replays it)");
    std::printf("seed %u (TONOLAD_STRESS_SEED=%u replays this run)\n", seed, seed);
    std::mt19937 random(seed);

    auto busy = std::make_shared<TestSoundBackend>();
    busy->SetFastMode(true);
    SetSoundBackend(busy);

    Tally tally;
    {
        Watchdog watchdog(std::chrono::seconds(120), "the random operations");
        StartGenerator();
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end)
            RandomOperation(window_, random, tally);
        StopGenerator();
    }
    const TestSoundBackend::Counts c = busy->Snapshot();
    std::printf("%d operations (%d restarts, %d errors shown), %zu buffers played, %d runs of the device, "
                "%d progress updates\n",
                tally.operations, tally.restarts, tally.errors, c.queued, c.opens, window_.progressCalls.load());
    EXPECT_GT(c.queued, 0u);
    EXPECT_EQ(window_.deviceErrors.load(), 0);
    // One device at a time, every run closed, nothing left open or queued too deep.
    EXPECT_LE(c.maxOpenAtOnce, 1);
    EXPECT_EQ(c.openNow, 0);
    EXPECT_EQ(c.opens, c.closes);
    EXPECT_EQ(c.destroyedOpen, 0);
    EXPECT_LE(c.maxOutstanding, 2u);
    EXPECT_FALSE(GeneratorRunning());

    // The last applied controls: a state chosen at random among valid ones, then
    // one more restart onto a fresh device whose recording holds only this run.
    const bool linked = random() % 2;
    const int32_t wave1 = static_cast<int32_t>(random() % 5) + 1;
    const int32_t wave2 = static_cast<int32_t>(random() % 5) + 1;
    int32_t freq1 = static_cast<int32_t>(random() % 22000) + 1;
    int32_t freq2 = static_cast<int32_t>(random() % 22000) + 1;
    // A multiple of 375 Hz repeats every buffer exactly, which would make a
    // restarted stream look like a continued one.
    freq1 += freq1 % 375 == 0;
    freq2 += freq2 % 375 == 0;
    const int32_t percent1 = static_cast<int32_t>(random() % 101);
    const int32_t percent2 = static_cast<int32_t>(random() % 101);
    const int32_t degrees = static_cast<int32_t>(random() % 361);
    const bool on1 = linked || random() % 4 != 0;
    const bool on2 = random() % 4 != 0;
    SCOPED_TRACE("final state: linked " + std::to_string(linked) + ", waves " + std::to_string(wave1) + "/" +
                 std::to_string(wave2) + ", " + std::to_string(freq1) + "/" + std::to_string(freq2) + " Hz, " +
                 std::to_string(percent1) + "/" + std::to_string(percent2) + " %, phase " + std::to_string(degrees) +
                 ", on " + std::to_string(on1) + "/" + std::to_string(on2));
    Params().Locked([&](ParameterBlock& b) {
        b.Wave1 = wave1;
        b.Wave2 = wave2;
        b.Linked = linked;
        b.SweepOn = false;
    });
    window_.controls.channel1.frequencyText = std::to_string(freq1);
    window_.controls.channel2.frequencyText = std::to_string(freq2);
    window_.controls.phaseText = std::to_string(degrees);
    window_.controls.channel1.amplitudePercent = percent1;
    window_.controls.channel2.amplitudePercent = percent2;
    window_.controls.channel1.on = on1;
    window_.controls.channel2.on = on2;

    auto fresh = std::make_shared<TestSoundBackend>();
    fresh->SetFastMode(true);
    SetSoundBackend(fresh);
    busy.reset();
    {
        Watchdog watchdog(std::chrono::seconds(60), "the final restart");
        StartGenerator();
        ASSERT_TRUE(fresh->WaitForQueued(6, std::chrono::seconds(30)));
        StopGenerator();
    }

    // The block, derived independently.
    const int32_t raw1 = static_cast<int32_t>(rintl(percent1 * 32767.0L / 100.0L));
    const int32_t raw2 = static_cast<int32_t>(rintl(percent2 * 32767.0L / 100.0L));
    const bool copy = linked && on2;
    const int32_t outWave1 = on1 ? wave1 : 0;
    const int32_t outWave2 = copy ? wave1 : on2 ? wave2 : 0;
    const int32_t f2 = copy ? freq1 : freq2;
    const int32_t a2 = copy ? raw1 : raw2;
    const double time2 = linked ? static_cast<double>((360.0L - degrees) / 360.0L / freq1) : 0.0;
    const ParameterBlock b = Params().Copy();
    EXPECT_EQ(b.OutWave1, outWave1);
    EXPECT_EQ(b.OutWave2, outWave2);
    EXPECT_EQ(b.Freq1, freq1);
    EXPECT_EQ(b.BaseFreq1, freq1);
    EXPECT_EQ(b.Freq2, f2);
    EXPECT_EQ(b.Amp1, raw1);
    EXPECT_EQ(b.BaseAmp1, raw1);
    EXPECT_EQ(b.Amp2, a2);
    EXPECT_FALSE(b.SweepOn);

    // The sound: every recorded buffer of the last run, from the first on.
    const std::vector<std::vector<uint8_t>> recorded = fresh->Queued();
    ASSERT_GE(recorded.size(), 6u);
    const auto expected = ExpectedStream(outWave1, freq1, raw1, 0.0, outWave2, f2, a2, time2, recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_TRUE(recorded[i] == expected[i]) << "buffer " << i << " of the last run differs from the controls";

    // Changes reaching a running worker without a restart (a waveform button,
    // many times over): the recording must be the old stream up to some buffer
    // and the new one from its start times on from there, with that switch no
    // later than the buffer after the one in synthesis when the change was made,
    // and no buffer in between mixing old and new values.
    auto third = std::make_shared<TestSoundBackend>();
    third->SetFastMode(true);
    SetSoundBackend(third);
    fresh.reset();
    struct Change {
        size_t before, after; // buffers queued when the change began and ended
        int32_t wave1;
    };
    std::vector<Change> changes;
    {
        Watchdog watchdog(std::chrono::seconds(60), "the changes while playing");
        StartGenerator();
        int32_t current = wave1;
        for (int k = 0; k < 30; ++k) {
            ASSERT_TRUE(third->WaitForQueued(third->Snapshot().queued + 3, std::chrono::seconds(30)));
            current = current % 5 + 1;
            const size_t before = third->Snapshot().queued;
            Params().Locked([&](ParameterBlock& blk) { blk.Wave1 = current; });
            window_.ApplyControls();
            changes.push_back({before, third->Snapshot().queued, current});
        }
        ASSERT_TRUE(third->WaitForQueued(third->Snapshot().queued + 3, std::chrono::seconds(30)));
        StopGenerator();
    }
    const auto played = third->Queued();
    auto streamFor = [&](int32_t w1, size_t count) {
        return ExpectedStream(on1 ? w1 : 0, freq1, raw1, 0.0, copy ? w1 : outWave2, f2, a2, time2, count);
    };
    size_t segmentStart = 0;
    int32_t segmentWave = wave1;
    auto checkSegment = [&](size_t end) {
        const auto want = streamFor(segmentWave, end - segmentStart);
        for (size_t i = segmentStart; i < end; ++i)
            if (played[i] != want[i - segmentStart])
                return i;
        return end;
    };
    for (size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        const auto first = streamFor(c.wave1, 1)[0];
        const long start = FindBuffer(played, c.before, first);
        ASSERT_GE(start, 0) << "change " << k << ": the new waveform never played from its start";
        ASSERT_LE(static_cast<size_t>(start), c.after + 1) << "change " << k << " reached the sound late";
        const size_t bad = checkSegment(static_cast<size_t>(start));
        ASSERT_EQ(bad, static_cast<size_t>(start))
            << "buffer " << bad << " before change " << k << " took effect is neither the old nor the new sound";
        segmentStart = static_cast<size_t>(start);
        segmentWave = c.wave1;
    }
    EXPECT_EQ(checkSegment(played.size()), played.size()) << "after the last change";
}

} // namespace
} // namespace tonolad

// The sound held back at a start (the window's display not yet answered): the
// device opens and the first buffer is made, but nothing is queued until the
// sound is let out, and a stop ends the wait at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "engine/sound_gate.h"
#include "support/test_sound_device.h"
#include "synth/wave_codes.h"

namespace tonolad {
namespace {

using platform::TestSoundBackend;
using namespace std::chrono_literals;

// Leaves each test with the sound held and the generator not yet started, so the test itself
// chooses when to start, release or stop.
class SoundGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Params().Reset();
        SetSoundBackend(device);
        GeneratorHooks hooks;
        // The 65536 bytes hold 16384 frames of 4 bytes, about 341 ms at 48000 Hz.
        hooks.ApplyControls = [] {
            Params().Locked([](ParameterBlock& b) {
                b.SampleRate = 48000;
                b.BufferSize = 65536;
                b.OutWave1 = WaveSine;
                b.Freq1 = 440;
                b.Amp1 = 16384;
            });
        };
        SetGeneratorHooks(hooks);
        // The hold must come before StartGenerator, or the first buffer could be queued before a
        // test looks.
        HoldTheSound();
    }

    void TearDown() override
    {
        LetTheSoundOut();
        // After AStopEndsTheWaitAtOnce this is a second stop, so StopGenerator has to accept a
        // generator already stopped. The hooks and backend are removed only afterwards, when
        // nothing should be using them.
        StopGenerator();
        EXPECT_EQ(device->Snapshot().openNow, 0);
        SetGeneratorHooks({});
        SetSoundBackend(nullptr);
        Params().Reset();
    }

    std::shared_ptr<TestSoundBackend> device = std::make_shared<TestSoundBackend>();
};

TEST_F(SoundGateTest, NothingIsQueuedUntilTheSoundIsLetOut)
{
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const TestSoundBackend::Counts& c) { return c.opens == 1; }));
    // Counted from the open, this gives a wrongly queued buffer time to show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(device->Snapshot().queued, 0u);
    EXPECT_EQ(device->Snapshot().silentFrames, 0u);

    const auto let = std::chrono::steady_clock::now();
    LetTheSoundOut();
    ASSERT_TRUE(device->WaitForQueued(1, 2s));
    // The 2 s wait only bounds a failure; this tighter limit shows the buffer was made during the
    // hold.
    EXPECT_LT(std::chrono::steady_clock::now() - let, 100ms) << "the first buffer was not ready";
}

TEST_F(SoundGateTest, AStopEndsTheWaitAtOnce)
{
    StartGenerator();
    ASSERT_TRUE(device->WaitUntil([](const TestSoundBackend::Counts& c) { return c.opens == 1; }));
    std::this_thread::sleep_for(100ms);
    const auto asked = std::chrono::steady_clock::now();
    StopGenerator();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
    EXPECT_FALSE(GeneratorLeftThreadsBehind());
    const auto c = device->Snapshot();
    EXPECT_EQ(c.queued, 0u);
    // The device opened during the wait must still be closed, exactly once.
    EXPECT_EQ(c.closes, 1);
}

} // namespace
} // namespace tonolad

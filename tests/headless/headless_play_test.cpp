// Headless play on the test sound device: what it queues is the export's
// stream, it says what plays, it ends when the time is up or on SIGTERM, a
// device that fails while it plays is waited for, and one that cannot play is
// a message and status 1.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "engine/generator_lifecycle.h"
#include "headless/play.h"
#include "support/headless_export.h"
#include "support/reference_stream.h"
#include "support/test_files.h"
#include "support/test_sound_device.h"

namespace tonolad::headless::testing {
namespace {

using namespace tonolad::testing;

using namespace std::chrono_literals;
using platform::TestSoundBackend;

// A stream the test can read back afterwards.
class Captured {
public:
    Captured() : file_(std::tmpfile(), std::fclose) {}
    std::FILE* Get() const { return file_.get(); }
    // Each call reads from the beginning and stops at the end of the file, so whatever is printed
    // later is appended and the next call returns old and new text together.
    std::string Text() const
    {
        std::fflush(file_.get());
        // Besides going back to the start, this clears the end-of-file mark an earlier call left,
        // and C requires such a step between writing and reading one stream.
        std::rewind(file_.get());
        std::string text;
        // `ch` is an int so that a byte of value 255 stays distinct from EOF.
        for (int ch; (ch = std::fgetc(file_.get())) != EOF;)
            text += static_cast<char>(ch);
        return text;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// The backend is set globally, so a test that puts a new one in `backend` must also pass it to
// SetSoundBackend, or the helper thread would watch a device nobody plays on.
class HeadlessPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<TestSoundBackend>();
        SetSoundBackend(backend);
        WriteSettings(dir.File("tonolad.dat"), ExampleLines());
        request.settingsPath = dir.File("tonolad.dat");
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its own join, and destroying a joinable std::thread
        // ends the whole process. The join comes before the backend is taken away because the
        // helper still uses it.
        if (helper.joinable())
            helper.join();
        SetSoundBackend(nullptr);
    }

    // Hands `count` buffers back one by one, as a device that plays them,
    // then sends `signal` (if any) to the thread that plays.
    void DeviceFinishes(size_t count, int signal = 0)
    {
        // Taken here and not in the lambda, where it would name the helper itself. The caller must
        // therefore be the thread that goes on to call PlayHeadless.
        const pthread_t player = ::pthread_self();
        helper = std::thread([this, count, signal, player] {
            for (size_t done = 0; done < count; ++done) {
                // The number waited for counts buffers ever queued, those handed back included:
                // two at the start, then one for each return. With `count` 5 the waits are for 2,
                // 3, 4, 5 and 6, and the one after the loop is for 7.
                backend->WaitForQueued(done + 2);
                backend->Complete(1);
            }
            // Waits for the refill of the last returned buffer, so the number queued is settled
            // before a signal can stop the play.
            backend->WaitForQueued(count + 2);
            if (signal != 0)
                ::pthread_kill(player, signal);
        });
    }

    std::string Queued() const
    {
        std::string bytes;
        for (const std::vector<uint8_t>& buffer : backend->Queued())
            bytes.append(buffer.begin(), buffer.end());
        return bytes;
    }

    TempDir dir;
    StartRequest request;
    std::shared_ptr<TestSoundBackend> backend;
    // Must be joined before it is assigned again, as the loops below do at each round: assigning
    // to a joinable thread terminates the process.
    std::thread helper;
    Captured out;
    Captured err;
};

TEST_F(HeadlessPlay, QueuesTheExportsStreamAndEndsWhenTheTimeIsUp)
{
    for (const bool sweep : {false, true}) {
        SCOPED_TRACE(sweep ? "sweep" : "no sweep");
        // A new backend for each round, so that Queued() holds this round's buffers alone.
        backend = std::make_shared<TestSoundBackend>();
        SetSoundBackend(backend);
        request.sweep = sweep;
        PreparedStart start = PrepareStart(request);
        // Started first because PlayHeadless blocks this thread. After five returns the device
        // hands nothing more back, which fixes the stream at seven buffers for the rest of the
        // half second.
        DeviceFinishes(5);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(PlayHeadless(start, {"", 0.5}, out.Get(), err.Get()), 0);
        const auto took = std::chrono::steady_clock::now() - began;
        helper.join();
        EXPECT_GE(took, 500ms);
        EXPECT_LT(took, 5s);
        EXPECT_EQ(err.Text(), "");
        EXPECT_FALSE(GeneratorRunning());

        const std::string played = Queued();
        // A buffer of 65536 bytes is 16384 frames of 4 bytes, so seven make 458752 bytes.
        ASSERT_EQ(played.size(), 7u * 65536) << "the two buffers at the start and one per buffer handed back";
        ASSERT_EQ(Export(request, dir.File("same.wav"), 7 * kBufferFrames), "");
        // The first 44 bytes are the WAV header. Comparing inside EXPECT_TRUE keeps a failure from
        // printing both streams whole.
        EXPECT_TRUE(played == ReadBytes(dir.File("same.wav")).substr(44)) << "the play and the export differ";
    }
    // `out` serves both rounds, so it holds the line of each, in order.
    EXPECT_EQ(out.Text(),
              "Playing on ALSA device \"default\" for 0.5 s: channel 1 sine 1000 Hz 50 %, channel 2 triangle 440 Hz "
              "25 %\n"
              "Playing on ALSA device \"default\" for 0.5 s: channel 1 sine 50 %, frequency sweep 20 to 20000 Hz "
              "growing by 0.01 of itself per buffer, channel 2 off during the sweep\n");
}

// Each of the three signals that ask a play to stop ends it, cleanly.
TEST_F(HeadlessPlay, TerminationSignalsEndItWithStatusZero)
{
    request.linkedDegrees = 45;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        backend = std::make_shared<TestSoundBackend>();
        SetSoundBackend(backend);
        PreparedStart start = PrepareStart(request);
        // Fresh for each signal, since the fixture's `out` would gather the lines of all three
        // rounds.
        Captured output;
        Captured errors;
        DeviceFinishes(1, signal);
        // No time limit is given, so nothing but the signal ends this play.
        EXPECT_EQ(PlayHeadless(start, {"", std::nullopt}, output.Get(), errors.Get()), 0);
        helper.join();
        EXPECT_EQ(errors.Text(), "");
        EXPECT_EQ(output.Text(), "Playing on ALSA device \"default\" until interrupted: channel 1 sine 1000 Hz 50 %, "
                                 "channel 2 linked to channel 1, 45 degrees behind\n");
        EXPECT_FALSE(GeneratorRunning());
        const auto events = backend->Events();
        EXPECT_EQ(events.back(), TestSoundBackend::Event::Closed) << "the device is closed by the stop";
    }
}

// A device that fails while it plays, its server gone for a while: the play
// goes on to its time and ends with status 0, and says once that the sound
// stopped and once that it is back.
TEST_F(HeadlessPlay, ADeviceLostWhilePlayingIsWaitedForAndToldOnceEachWay)
{
    backend->SetRealTime(true);
    PreparedStart start = PrepareStart(request);
    helper = std::thread([this] {
        // Two buffers are queued at the start, so a third shows that the device is already playing
        // when it fails.
        backend->WaitForQueued(3);
        backend->SetOpenFault(platform::DeviceFault::NoServer);
        backend->SetFailOpen(true);
        // Set last: were waiting to fail before opening did, the play could reopen the device at
        // once and never meet the outage.
        backend->SetFailWait(true);
        std::this_thread::sleep_for(800ms);
        // Mended in the opposite order, since a device that opens while its wait still fails would
        // be lost again and add a second pair of messages.
        backend->SetFailWait(false);
        backend->SetFailOpen(false);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayHeadless(start, {"", 3.0}, out.Get(), err.Get()), 0);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 4s);
    EXPECT_EQ(err.Text(), "tonolad: the sound device \"default\" stopped (wait failed on command); waiting for it to "
                          "come back\n"
                          "tonolad: the sound device \"default\" plays again\n");
    // The first open and the one that brought the sound back; tries refused in between are not
    // counted.
    EXPECT_EQ(backend->Snapshot().opens, 2);
    EXPECT_FALSE(GeneratorRunning());
}

struct FailureCase {
    const char* name;
    // Runs before the settings are written and the start is prepared, so it can change the device,
    // the request and the file's lines alike.
    std::function<void(TestSoundBackend&, StartRequest&, std::vector<std::string>&)> arrange;
    const char* message;
    // What befalls the device once it plays; nothing when empty.
    std::function<void(TestSoundBackend&)> whilePlaying = {};
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeadlessPlayFailure : public HeadlessPlay, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeadlessPlayFailure, IsAMessageAndStatusOne)
{
    std::vector<std::string> lines = ExampleLines();
    GetParam().arrange(*backend, request, lines);
    WriteSettings(request.settingsPath, lines);
    PreparedStart start = PrepareStart(request);
    // A case without this step gets no helper: where the device cannot be opened, waiting for two
    // buffers might never end, and TearDown would hang on the join.
    if (GetParam().whilePlaying)
        helper = std::thread([this] {
            backend->WaitForQueued(2);
            GetParam().whilePlaying(*backend);
        });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayHeadless(start, {"", 30.0}, out.Get(), err.Get()), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "a failure ends the play at once";
    EXPECT_EQ(err.Text(), std::string(GetParam().message) + "\n");
    EXPECT_FALSE(GeneratorRunning());
}

const FailureCase kFailures[] = {
    {"device that cannot be opened",
     [](TestSoundBackend& b, StartRequest&, std::vector<std::string>&) { b.SetFailProbe(true); },
     "tonolad: cannot play on ALSA device \"default\": probe refused on command"},
    // Waited for, until it comes back refusing for a reason waiting cannot mend.
    {"device that fails while playing and comes back refusing its name",
     [](TestSoundBackend&, StartRequest&, std::vector<std::string>&) {},
     "tonolad: the sound device \"default\" stopped (wait failed on command); waiting for it to come back\n"
     "tonolad: the sound device \"default\" stopped: open refused on command",
     [](TestSoundBackend& b) {
         // The fault is what ends the play here: with NoServer, in the test above, the same two
         // failures are waited out.
         b.SetOpenFault(platform::DeviceFault::UnknownName);
         b.SetFailOpen(true);
         b.SetFailWait(true);
     }},
    {"start the window refuses",
     [](TestSoundBackend&, StartRequest& r, std::vector<std::string>& lines) {
         // The zero matters: 90 degrees with the example's own first line is a start that works.
         lines[0] = "0";
         r.linkedDegrees = 90;
     },
     "tonolad: Floating point division by zero"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessPlayFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "start the window refuses" becomes
                             // "start_the_window_refuses". Names must still differ after this
                             // change.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace tonolad::headless::testing

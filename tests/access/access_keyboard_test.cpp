// A keyboard-only user with a screen reader, on the real program in a desktop
// session of its own: no pointer event at all, only keys typed into the
// focused window (xdotool's XTest keys), and the screen reader's view over
// AT-SPI to know where the focus is and what the controls say. Channel 1
// becomes a square at 1500 Hz and 70 %, channel 2 is switched off, a sweep is
// started and stopped, the help is opened and closed. What the program
// played, captured by a test PCM that keeps time as a card does, is explained
// buffer by buffer and sample for sample by the synthesis itself, the tail
// after the sweep against the program's own export of the same sound; the
// settings written on closing hold the changes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/access_session.h"
#include "support/accessible_tree.h"
#include "support/program_in_session.h"
#include "support/reference_stream.h"

namespace tonolad::access {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StreamSynth;
using testing::Voice;

constexpr size_t kBufferBytes = 65536;
constexpr int32_t kSampleRate = 48000;

int32_t Raw(int percent)
{
    return static_cast<int32_t>(std::nearbyint(percent * 32767.0L / 100));
}

// The example settings' frequency sweep: 100 -> 1000 Hz, +50 % per buffer,
// halves to even, back to the start once past the end.
constexpr int32_t kSweepFrom = 100;
constexpr int32_t kSweepTo = 1000;
int32_t SweepStep(int32_t f)
{
    const int32_t next = f + static_cast<int32_t>(std::nearbyint(static_cast<long double>(f) * 0.5L));
    return next > kSweepTo ? kSweepFrom : next;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uintmax_t SizeOf(const std::string& path)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// One stretch of the sound: what plays, and how it begins.
struct Phase {
    std::string what;
    Voice voice;
    bool fromStart = true; // the time positions start again (controls applied, a new run)
    bool newRun = false;   // a restart: the run before may end with part of a buffer
    bool sweep = false;    // channel 1's frequency takes a sweep step between buffers
};

struct Heard {
    std::vector<int> buffers;       // whole buffers of each phase
    std::vector<size_t> startsAt;   // byte offset of each phase's first buffer
    std::string error;              // empty: every byte explained
};

// Walks the capture buffer by buffer: each buffer must be the next one of the
// phase playing, or the first of the phase after it (found anywhere within a
// buffer's length after a restart). The sweep's buffer may also repeat its
// frequency once (a step that met the button half-way); the last buffer may
// be cut short where the program was closed.
Heard Explain(const std::string& bytes, const std::vector<Phase>& phases)
{
    Heard heard;
    heard.buffers.assign(phases.size(), 0);
    heard.startsAt.assign(phases.size(), 0);
    size_t pos = 0;
    int current = -1;
    StreamSynth synth(kBufferBytes, kSampleRate, 0, 0);
    int32_t sweepFrequency = kSweepFrom;

    const auto matchesAt = [&](size_t at, const std::vector<uint8_t>& buffer) {
        const size_t length = std::min(kBufferBytes, bytes.size() - at);
        return std::memcmp(bytes.data() + at, buffer.data(), length) == 0;
    };
    const auto candidates = [&](const Phase& p, int32_t sweepNow, bool entering) {
        std::vector<int32_t> f;
        if (!p.sweep)
            f = {p.voice.freq1};
        else if (entering)
            f = {SweepStep(kSweepFrom), kSweepFrom};
        else
            f = {SweepStep(sweepNow), sweepNow};
        return f;
    };

    while (pos < bytes.size()) {
        bool matched = false;
        if (current >= 0) {
            const Phase& p = phases[static_cast<size_t>(current)];
            for (int32_t f : candidates(p, sweepFrequency, false)) {
                StreamSynth next = synth;
                Voice v = p.voice;
                v.freq1 = f;
                if (matchesAt(pos, next.Next(v))) {
                    synth = next;
                    sweepFrequency = f;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched && current + 1 < static_cast<int>(phases.size())) {
            const Phase& p = phases[static_cast<size_t>(current + 1)];
            for (int32_t f : candidates(p, sweepFrequency, true)) {
                StreamSynth next = p.fromStart ? StreamSynth(kBufferBytes, kSampleRate, 0, 0) : synth;
                Voice v = p.voice;
                v.freq1 = f;
                const std::vector<uint8_t> buffer = next.Next(v);
                size_t at = pos;
                if (p.newRun) {
                    const std::string first(buffer.begin(), buffer.end());
                    at = bytes.find(first, pos);
                    if (at == std::string::npos || at >= pos + kBufferBytes)
                        continue;
                } else if (!matchesAt(pos, buffer)) {
                    continue;
                }
                pos = at;
                synth = next;
                sweepFrequency = f;
                ++current;
                heard.startsAt[static_cast<size_t>(current)] = pos;
                matched = true;
                break;
            }
        }
        if (!matched) {
            heard.error = "byte " + std::to_string(pos) + " (" + std::to_string(bytes.size() - pos) +
                          " left) fits neither " +
                          (current >= 0 ? "\"" + phases[static_cast<size_t>(current)].what + "\"" : "nothing") +
                          " nor what follows it";
            return heard;
        }
        if (bytes.size() - pos >= kBufferBytes)
            ++heard.buffers[static_cast<size_t>(current)];
        pos += std::min(kBufferBytes, bytes.size() - pos);
    }
    return heard;
}

class KeyboardOnly : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        session = SharedSession(&error);
        ASSERT_NE(session, nullptr) << error;
        program = std::make_unique<ProgramInSession>(*session);
        ASSERT_TRUE(program->Start(ExampleSettingsLines())) << program->Error();
        ASSERT_TRUE(program->WaitForWindow().has_value()) << "the window did not come up with the focus\n"
                                                          << program->Log();
        focusEvents = std::make_unique<EventRecorder>(std::vector<std::string>{"object:state-changed:focused"});
    }

    // The object with the focus, as the screen reader announces it: the
    // last object that told it gained the focus, or else the tree's.
    std::string FocusedNow()
    {
        const std::vector<EventRecorder::Event> events = focusEvents->Events();
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (e->detail1 == 1)
                return e->source;
        const std::optional<Node> tree = program->Tree({.details = false, .showingOnly = true});
        const Node* focused = tree ? Focused(*tree) : nullptr;
        return focused ? focused->name : "";
    }

    // Tab (or Shift+Tab) until the reader announces `name`, listening after
    // each key until it tells where the focus went.
    ::testing::AssertionResult TabTo(const std::string& name, bool backwards = false)
    {
        std::vector<std::string> heard{FocusedNow()};
        for (int presses = 0; presses < 45 && heard.back() != name; ++presses) {
            const size_t told = focusEvents->Events().size();
            if (!session->Keys({backwards ? "shift+Tab" : "Tab"}))
                return ::testing::AssertionFailure() << "xdotool failed";
            if (!servers::WaitUntil(5s, [&] { return focusEvents->Events().size() > told && FocusedNow() != heard.back(); },
                                    10ms))
                return ::testing::AssertionFailure() << "the focus did not move from «" << heard.back() << "»";
            heard.push_back(FocusedNow());
        }
        if (heard.back() == name)
            return ::testing::AssertionSuccess();
        std::string path;
        for (const std::string& h : heard)
            path += "«" + h + "» ";
        return ::testing::AssertionFailure() << "never reached «" << name << "»; heard " << path;
    }

    // The tree, read again until `holds` is true of it.
    ::testing::AssertionResult Until(const std::string& what, const std::function<bool(const Node&)>& holds,
                                     std::chrono::milliseconds timeout = 10s)
    {
        std::optional<Node> tree;
        if (servers::WaitUntil(
                timeout,
                [&] {
                    tree = program->Tree();
                    return tree && holds(*tree);
                },
                100ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << " did not happen; the tree:\n"
                                             << (tree ? DescribeTree(*tree) : "(none)");
    }

    // Waits until `buffers` more buffers have gone to the device since `from`
    // bytes, so that what was just changed has been played.
    ::testing::AssertionResult Played(uintmax_t from, int buffers)
    {
        const uintmax_t goal = from + static_cast<uintmax_t>(buffers) * kBufferBytes;
        if (servers::WaitUntil(15s, [&] { return SizeOf(program->CapturePath()) >= goal; }, 20ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program stopped playing at " << SizeOf(program->CapturePath())
                                             << " bytes\n" << program->Log();
    }
    uintmax_t PlayedBytes() const { return SizeOf(program->CapturePath()); }

    const Node* In(const Node& tree, const char* role, const char* name) const { return FindNamed(tree, role, name); }

    AccessSession* session = nullptr;
    std::unique_ptr<ProgramInSession> program;
    std::unique_ptr<EventRecorder> focusEvents;
};

bool Checked(const Node& tree, const char* role, const char* name)
{
    const Node* n = FindNamed(tree, role, name);
    return n != nullptr && n->Has("checked");
}

bool ValueIs(const Node& tree, const char* name, double value)
{
    const Node* n = FindNamed(tree, "spin button", name);
    return n != nullptr && n->value == value;
}

TEST_F(KeyboardOnly, SquareAt1500Hz70PercentChannel2OffASweepAndTheHelp)
{
    const char* const kSquare1 = "Меандр, канал 1";
    const char* const kOpenFrequency1 = "Ввести частоту канала 1";
    const char* const kFrequency1 = "Частота канала 1, герц";
    const char* const kFrequencyUpDown1 = "Частота канала 1 больше/меньше, герц";
    const char* const kAmplitude1 = "Амплитуда канала 1, процентов";
    const char* const kAmplitudeStep = "Шаг изменения амплитуды, процентов";
    const char* const kChannel2On = "Второй (правый) канал включен";
    const char* const kStartSweep = "Запустить свип";
    const char* const kStopSweep = "Остановить свип";
    const char* const kProgress = "Ход свипа";

    // The program plays the settings' sound from its start.
    ASSERT_TRUE(Played(0, 2));

    // Channel 1's square by its shortcut.
    uintmax_t mark = PlayedBytes();
    ASSERT_TRUE(session->Keys({"alt+2"}));
    ASSERT_TRUE(Until("the square chosen", [&](const Node& t) { return Checked(t, "radio button", kSquare1); }));
    ASSERT_TRUE(Played(mark, 3));

    // 1500 Hz: Tab to channel 1's ">", Space opens the field, type, Enter.
    ASSERT_TRUE(TabTo(kOpenFrequency1));
    ASSERT_TRUE(session->Keys({"space"}));
    ASSERT_TRUE(Until("the frequency field open and focused", [&](const Node& t) {
        const Node* field = FindNamed(t, "text", kFrequency1);
        return field != nullptr && field->Has("focused") && field->Has("enabled");
    }));
    ASSERT_TRUE(session->Keys({"ctrl+a"}));
    ASSERT_TRUE(session->Type("1500"));
    ASSERT_TRUE(session->Keys({"Return"}));
    ASSERT_TRUE(Until("1500 Hz taken, the focus back on its \">\"", [&](const Node& t) {
        const Node* field = FindNamed(t, "text", kFrequency1);
        const Node* opener = FindNamed(t, "push button", kOpenFrequency1);
        return ValueIs(t, kFrequencyUpDown1, 1500) && field != nullptr && field->text == "1500" &&
               !field->Has("enabled") && opener != nullptr && opener->Has("focused");
    }));
    mark = PlayedBytes();
    ASSERT_TRUE(Played(mark, 3));

    // 70 %: the amplitude step to 10 % by its up-down, then back (Shift+Tab)
    // to the amplitude and two steps up.
    ASSERT_TRUE(TabTo(kAmplitudeStep));
    ASSERT_TRUE(session->Keys({"Up"}));
    ASSERT_TRUE(Until("the amplitude step 10 %", [&](const Node& t) { return ValueIs(t, kAmplitudeStep, 10); }));
    ASSERT_TRUE(TabTo(kAmplitude1, true));
    for (int percent : {60, 70}) {
        mark = PlayedBytes();
        ASSERT_TRUE(session->Keys({"Up"}));
        ASSERT_TRUE(Until("amplitude " + std::to_string(percent), [&](const Node& t) {
            return ValueIs(t, kAmplitude1, percent) && In(t, "label", std::to_string(percent).c_str()) != nullptr;
        }));
        ASSERT_TRUE(Played(mark, 3));
    }

    // Channel 2 off by its box.
    ASSERT_TRUE(TabTo(kChannel2On));
    mark = PlayedBytes();
    ASSERT_TRUE(session->Keys({"space"}));
    ASSERT_TRUE(Until("channel 2 off", [&](const Node& t) {
        const Node* box = FindNamed(t, "check box", kChannel2On);
        return box != nullptr && !box->Has("checked");
    }));
    ASSERT_TRUE(Played(mark, 3));

    // The sweep: started by Space on its button, its progress moving, stopped.
    ASSERT_TRUE(TabTo(kStartSweep));
    mark = PlayedBytes();
    ASSERT_TRUE(session->Keys({"space"}));
    ASSERT_TRUE(Until("the sweep running", [&](const Node& t) {
        const Node* bar = FindNamed(t, "progress bar", kProgress);
        return Checked(t, "check box", kStopSweep) && bar != nullptr && bar->value.value_or(0) > 0;
    }));
    ASSERT_TRUE(Played(mark, 4));
    mark = PlayedBytes();
    ASSERT_TRUE(session->Keys({"space"}));
    ASSERT_TRUE(Until("the sweep stopped", [&](const Node& t) {
        const Node* button = FindNamed(t, "check box", kStartSweep);
        const Node* bar = FindNamed(t, "progress bar", kProgress);
        return button != nullptr && !button->Has("checked") && button->Has("focused") && bar != nullptr &&
               bar->value == 0.0;
    }));
    ASSERT_TRUE(Played(mark, 3));

    // F1: with a screen reader listening, the help window takes the keyboard,
    // its page to be read at once; Esc gives it back to the sweep's button.
    ASSERT_TRUE(session->Keys({"F1"}));
    ASSERT_TRUE(Until("the help window with the keyboard", [&](const Node& t) {
        const Node* help = FindNamed(t, "frame", "Тонолад. Помощь.");
        const Node* page = help != nullptr ? FindNamed(*help, "document frame", "Страница помощи") : nullptr;
        return page != nullptr && help->Has("active") && page->Has("focused");
    }));
    ASSERT_TRUE(session->Keys({"Escape"}));
    ASSERT_TRUE(Until("the keyboard back on the sweep's button, the help closed", [&](const Node& t) {
        const Node* help = FindNamed(t, "frame", "Тонолад. Помощь.");
        const Node* main = FindNamed(t, "frame", kMainWindowName);
        return (help == nullptr || !help->Has("showing")) && main != nullptr && main->Has("active") &&
               Checked(t, "radio button", kSquare1) && FindNamed(t, "check box", kStartSweep)->Has("focused");
    }));
    mark = PlayedBytes();
    ASSERT_TRUE(Played(mark, 2));

    // The program's own export of the sound the window plays now, from its
    // start, on the settings as they were.
    const std::string reference = (fs::path(session->Dir()) / "reference.wav").string();
    const servers::CommandResult exported =
        servers::RunCommand({TONOLAD_PROGRAM, "--export", reference, "--seconds", "3", "--settings",
                             program->SettingsPath(), "--wave1", "square", "--freq1", "1500", "--amp1", "70", "--off2"},
                            session->ProgramEnvironment(), 60s);
    ASSERT_EQ(exported.exitCode, 0) << exported.output;

    // Closed as a session closes it: the settings hold what the keys set.
    program->Process().Signal(SIGTERM);
    const std::optional<int> status = program->Process().WaitFor(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM\n" << program->Log();
    EXPECT_EQ(servers::DescribeStatus(*status), "exit 0") << program->Log();
    {
        std::ifstream settings(program->SettingsPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(settings, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 18u);
        EXPECT_EQ(lines[0], "1500\r");
        EXPECT_EQ(lines[1], "70\r");
        EXPECT_EQ(lines[2], "2\r");  // square
        EXPECT_EQ(lines[4], "0\r");  // channel 2 off
        EXPECT_EQ(lines[8], "1\r");  // channel 1 on
        EXPECT_EQ(lines[10], "10\r"); // the amplitude step
    }

    // Every byte played, explained.
    const Voice channel2{0, 0, 0, 3, 440, Raw(25)};
    const auto voice = [&](int32_t wave1, int32_t freq1, int percent1, bool channel2On) {
        Voice v = channel2;
        v.wave1 = wave1;
        v.freq1 = freq1;
        v.amp1 = Raw(percent1);
        if (!channel2On)
            v.wave2 = 0;
        return v;
    };
    const std::vector<Phase> phases = {
        {"the start: a sine of 1000 Hz at 50 %, channel 2 a triangle", voice(1, 1000, 50, true)},
        {"Alt+2: a square", voice(2, 1000, 50, true)},
        {"1500 Hz entered: a new run", voice(2, 1500, 50, true), true, true},
        {"Up: 60 %", voice(2, 1500, 60, true), false},
        {"Up: 70 %", voice(2, 1500, 70, true), false},
        {"channel 2 off", voice(2, 1500, 70, false)},
        {"the sweep", voice(2, kSweepFrom, 70, false), false, false, true},
        {"the sweep stopped", voice(2, 1500, 70, false)},
    };
    const std::string played = ReadAll(program->CapturePath());
    const Heard heard = Explain(played, phases);
    ASSERT_EQ(heard.error, "") << played.size() << " bytes played";
    for (size_t i = 0; i < phases.size(); ++i)
        EXPECT_GE(heard.buffers[i], i == 6 ? 2 : 1) << "too little of \"" << phases[i].what << "\"";

    // The tail after the sweep is the export's sound, byte for byte.
    const std::string wav = ReadAll(reference);
    ASSERT_GT(wav.size(), 44u);
    const std::string tail = played.substr(heard.startsAt.back());
    const size_t compared = std::min(tail.size(), wav.size() - 44);
    ASSERT_GE(compared, kBufferBytes);
    EXPECT_TRUE(tail.compare(0, compared, wav, 44, compared) == 0) << "the window played other samples than the export";
}

} // namespace
} // namespace tonolad::access

// The program's boxes under a real window manager (openbox on Xvfb), and its
// end while one is open, as a logout ends it (SIGTERM). The window manager's
// close of the main window while a box waits leaves both on the screen and the
// program running; a signal then dismisses the box and ends the program the
// ordinary way within a second: the settings written, or, when they cannot
// be, the question whether to close without saving answered yes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"

namespace {

using namespace std::chrono_literals;
using namespace tonolad::servers;
namespace fs = std::filesystem;

// The example file with a line after the eighteen, which a file the program
// wrote has not.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\nnot a settings line\r\n";

// The restart button ("Перезапуск генератора"): Panel12 at (3, 5), the button
// at (7, 63) in it, 23 × 22.
constexpr int kRestartX = 3 + 7 + 11;
constexpr int kRestartY = 5 + 63 + 11;

class BoxesUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tonolad-boxes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = pattern;
        std::ofstream(work / "tonolad.dat", std::ios::binary) << kSettings;
        ASSERT_TRUE(display.Start()) << display.Error();
        windowManager = std::make_unique<WindowManager>();
        ASSERT_TRUE(windowManager->Start(display)) << windowManager->Error();
    }

    void TearDown() override
    {
        program.reset();
        windowManager.reset();
        std::error_code ignored;
        if (!work.empty())
            fs::remove_all(work, ignored);
    }

    void StartProgram(const std::string& device)
    {
        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM, "--device", device};
        options.env = display.With(CurrentEnvironment());
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
        options.workDir = work.string();
        options.stdoutPath = (work / "program.log").string();
        options.stderrPath = options.stdoutPath;
        program = std::make_unique<ChildProcess>(options);
    }

    std::vector<std::string> VisibleWindows() const
    {
        const CommandResult r = display.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(program->Pid())}, 2000ms);
        std::vector<std::string> windows;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                windows.push_back(line);
        return windows;
    }

    bool Visible(const std::string& w) const
    {
        const std::vector<std::string> windows = VisibleWindows();
        return std::find(windows.begin(), windows.end(), w) != windows.end();
    }

    // The program's visible window other than `besides`, once there is one.
    std::string WaitForBox(const std::string& besides) const
    {
        std::string box;
        WaitUntil(10s, [&] {
            for (const std::string& w : VisibleWindows())
                if (w != besides)
                    box = w;
            return !box.empty();
        }, 50ms);
        return box;
    }

    bool WaitUntilGone(const std::string& w) const
    {
        return WaitUntil(5s, [&] { return !Visible(w); }, 50ms);
    }

    // A click on the close button of the window's frame, at the right end
    // of openbox's title bar.
    void CloseByTitleBar(const std::string& w) const
    {
        X11Window frame;
        WaitUntil(5s, [&] { return (frame = ReadX11Window(display, w)).read && frame.frameTop > 0; }, 50ms);
        ASSERT_GT(frame.frameTop, 0) << "no frame around the window";
        const int x = frame.FrameX() + frame.FrameWidth() - 11;
        const int y = frame.FrameY() + frame.frameTop / 2;
        ASSERT_EQ(display.Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "click", "1"})
                      .exitCode,
                  0);
    }

    // SIGTERM: the wait status within a second, or nothing.
    std::optional<int> EndBySignal() const
    {
        const auto sent = std::chrono::steady_clock::now();
        program->Signal(SIGTERM);
        const std::optional<int> status = program->WaitFor(3s);
        if (status && std::chrono::steady_clock::now() - sent > 1s)
            return std::nullopt;
        return status;
    }

    std::string Log() const
    {
        std::ifstream in(work / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Saved() const
    {
        std::ifstream in(work / "tonolad.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    VirtualDisplay display;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<ChildProcess> program;
    fs::path work;
};

// A device that never opens: the box of its error at start, and again after
// the restart button, over the main window.
TEST_F(BoxesUnderWindowManager, TheDevicesBoxHoldsNeitherTheWindowNorTheEnd)
{
    StartProgram("tonolad_no_such_pcm");
    const std::string first = WaitForBox("");
    ASSERT_NE(first, "") << "no box at start\n" << Log();
    ASSERT_EQ(display.Xdotool({"windowfocus", "--sync", first, "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(WaitUntilGone(first)) << "the box at start did not close";
    const std::string window = display.WindowOf(program->Pid());
    ASSERT_NE(window, "") << "the main window did not appear\n" << Log();

    ASSERT_EQ(display.Xdotool({"mousemove", "--window", window, std::to_string(kRestartX), std::to_string(kRestartY),
                               "sleep", "0.1", "click", "1"})
                  .exitCode,
              0);
    const std::string box = WaitForBox(window);
    ASSERT_NE(box, "") << "no box after the restart\n" << Log();

    CloseByTitleBar(window);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->Running()) << Log();
    EXPECT_TRUE(Visible(window)) << "the main window went while the box stayed";
    EXPECT_TRUE(Visible(box)) << "the box went";

    const std::optional<int> status = EndBySignal();
    ASSERT_TRUE(status.has_value()) << "not ended within a second of SIGTERM\n" << Log();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Log();
    EXPECT_EQ(Saved().find("not a settings line"), std::string::npos) << "the settings were not written";
}

// The window manager's close with the settings file out of reach: the save's
// error, then the question whether to close without saving. A signal while
// the question waits takes its "yes": the program ends, unsaved, with status
// 1 and the reason on standard error.
TEST_F(BoxesUnderWindowManager, ASignalAnswersTheQuestionOfAFailedSave)
{
    StartProgram("null");
    const std::string window = display.WindowOf(program->Pid());
    ASSERT_NE(window, "") << "the main window did not appear\n" << Log();
    fs::remove(work / "tonolad.dat");
    fs::create_directory(work / "tonolad.dat");

    CloseByTitleBar(window);
    const std::string error = WaitForBox(window);
    ASSERT_NE(error, "") << "no box for the failed save\n" << Log();
    ASSERT_EQ(display.Xdotool({"windowfocus", "--sync", error, "key", "Return"}).exitCode, 0);
    ASSERT_TRUE(WaitUntilGone(error)) << "the error box did not close";
    const std::string question = WaitForBox(window);
    ASSERT_NE(question, "") << "no question after the failed save\n" << Log();

    CloseByTitleBar(window);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->Running()) << Log();
    EXPECT_TRUE(Visible(window)) << "the main window went while the question stayed";

    const std::optional<int> status = EndBySignal();
    ASSERT_TRUE(status.has_value()) << "not ended within a second of SIGTERM\n" << Log();
    EXPECT_EQ(DescribeStatus(*status), "exit 1") << Log();
    EXPECT_NE(Log().find("Закрыть программу без сохранения? Да"), std::string::npos) << Log();
    EXPECT_TRUE(fs::is_directory(work / "tonolad.dat"));
}

} // namespace

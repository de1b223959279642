// The program's window under a real window manager (openbox on Xvfb): placed
// whole at the screen's corner, its title bar on the screen, its client area as
// laid out, maximising refused, its class the application id; the help window
// opened beside or below it, uncovered, at the scale factors 1, 1.5 and 2, and
// kept on a small screen at a scale factor of 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#include "support/child_process.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"

namespace {

using namespace std::chrono_literals;
using namespace tonolad::servers;
namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& values, const std::string& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string Describe(const X11Window& w)
{
    return "client " + std::to_string(w.clientWidth) + "x" + std::to_string(w.clientHeight) + " at (" +
           std::to_string(w.clientX) + ", " + std::to_string(w.clientY) + "), frame at (" + std::to_string(w.FrameX()) +
           ", " + std::to_string(w.FrameY()) + ") " + std::to_string(w.FrameWidth()) + "x" +
           std::to_string(w.FrameHeight());
}

class ProgramUnderWindowManager : public ::testing::Test {
protected:
    // A display of that size with openbox on it, and the program in a folder of
    // its own, on the ALSA null device (the window is tested, not the sound).
    void Start(int width, int height, const std::vector<std::pair<std::string, std::string>>& variables = {})
    {
        char pattern[] = "/tmp/tonolad-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = pattern;
        display.SetScreenSize(width, height);
        ASSERT_TRUE(display.Start()) << display.Error();
        windowManager = std::make_unique<WindowManager>();
        ASSERT_TRUE(windowManager->Start(display)) << windowManager->Error();

        SpawnOptions options;
        options.argv = {TONOLAD_PROGRAM, "--device", "null"};
        options.env = display.With(CurrentEnvironment());
        SetVariable(options.env, "LANG", "C.UTF-8");
        SetVariable(options.env, "XDG_CONFIG_HOME", (work / "config").string());
        for (const auto& [name, value] : variables)
            SetVariable(options.env, name, value);
        options.workDir = work.string();
        options.stdoutPath = (work / "program.log").string();
        options.stderrPath = options.stdoutPath;
        program = std::make_unique<ChildProcess>(options);
        window = display.WindowOf(program->Pid());
        ASSERT_NE(window, "") << "the program's window did not appear\n" << Log();
    }

    void TearDown() override
    {
        if (program)
            program->Stop(3000ms);
        program.reset();
        windowManager.reset();
        std::error_code ignored;
        if (!work.empty())
            fs::remove_all(work, ignored);
    }

    // The window once the window manager has framed it (it reports the frame).
    X11Window Framed(const std::string& id) const
    {
        X11Window w;
        WaitUntil(10s, [&] { return (w = ReadX11Window(display, id)).read && w.frameTop > 0; }, 50ms);
        return w;
    }

    // The help window F1 opened, once it is on the screen; empty when none came.
    std::string OpenHelp()
    {
        if (display.Xdotool({"key", "--window", window, "F1"}).exitCode != 0)
            return "";
        std::string help;
        WaitUntil(10s, [&] {
            const CommandResult r = display.Xdotool({"search", "--all", "--onlyvisible", "--pid",
                                                     std::to_string(program->Pid()), "--name", "^Тонолад. Помощь.$"},
                                                    2000ms);
            help = r.exitCode == 0 ? r.output.substr(0, r.output.find('\n')) : "";
            return !help.empty();
        }, 50ms);
        return help;
    }

    std::string Log() const
    {
        std::ifstream in(work / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    VirtualDisplay display;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<ChildProcess> program;
    std::string window;
    fs::path work;
};

TEST_F(ProgramUnderWindowManager, FrameAtTheCornerTitleOnScreenNoMaximising)
{
    Start(1024, 768);
    X11Window w = Framed(window);
    ASSERT_GT(w.frameTop, 0) << "no frame reported: " << Describe(w);

    // The window as a whole at (0, 0): the frame's edges, not the client
    // area's, so the title bar lies on the screen above the client area.
    WaitUntil(5s, [&] { return (w = ReadX11Window(display, window)).FrameX() == 0 && w.FrameY() == 0; }, 50ms);
    EXPECT_EQ(w.FrameX(), 0) << Describe(w);
    EXPECT_EQ(w.FrameY(), 0) << Describe(w);
    EXPECT_EQ(w.clientY, w.frameTop) << "the title bar is not wholly on the screen: " << Describe(w);
    EXPECT_EQ(w.clientWidth, 713) << Describe(w);
    EXPECT_EQ(w.clientHeight, 97) << Describe(w);

    // The class is the application id, which the menu entry and icon carry.
    EXPECT_EQ(w.wmClass, (std::vector<std::string>{"tonolad", "org.tonolad.tonolad"}));
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(Has(w.allowedActions, action)) << action << " allowed";
    for (const char* action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"})
        EXPECT_TRUE(Has(w.allowedActions, action)) << action << " not allowed";

    // A double click on the title bar maximises a window in openbox; not this one.
    const CommandResult clicked = display.Xdotool(
        {"mousemove", "200", std::to_string(w.frameTop / 2), "sleep", "0.1", "click", "--repeat", "2", "1"});
    ASSERT_EQ(clicked.exitCode, 0);
    std::this_thread::sleep_for(500ms);
    const X11Window after = ReadX11Window(display, window);
    EXPECT_FALSE(Has(after.states, "_NET_WM_STATE_MAXIMIZED_HORZ")) << Describe(after);
    EXPECT_FALSE(Has(after.states, "_NET_WM_STATE_MAXIMIZED_VERT")) << Describe(after);
    EXPECT_EQ(after.clientWidth, 713) << Describe(after);
    EXPECT_EQ(after.clientHeight, 97) << Describe(after);
    EXPECT_TRUE(program->Running()) << Log();
}

TEST_F(ProgramUnderWindowManager, HelpWindowStaysOnASmallScreenAtDoubleScale)
{
    // Laid out at (616, 1), 522 x 282 with its frame: at scale 2 that is
    // beyond the right edge of an 800 pixel wide screen.
    constexpr int kWidth = 800, kHeight = 600;
    Start(kWidth, kHeight, {{"QT_SCALE_FACTOR", "2"}});
    const std::string help = OpenHelp();
    ASSERT_NE(help, "") << "F1 showed no help window\n" << Log();

    const auto onScreen = [&](const X11Window& h) {
        return h.FrameX() >= 0 && h.FrameY() >= 0 && h.FrameX() + h.FrameWidth() <= kWidth &&
               h.FrameY() + h.FrameHeight() <= kHeight;
    };
    X11Window h = Framed(help);
    WaitUntil(5s, [&] { return onScreen(h = ReadX11Window(display, help)); }, 50ms);
    EXPECT_TRUE(onScreen(h)) << "the help window leaves the " << kWidth << "x" << kHeight << " screen: " << Describe(h);
    EXPECT_GT(h.frameTop, 0) << "no title bar: " << Describe(h);
    // Still a window to read the page in, not a sliver.
    EXPECT_GE(h.clientWidth, kWidth / 2) << Describe(h);
    EXPECT_GE(h.clientHeight, kHeight / 3) << Describe(h);
}

struct Screen {
    int width, height;
    const char* scale;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.width << "x" << screen.height << " at scale " << screen.scale;
}

class HelpBesideTheMainWindow : public ProgramUnderWindowManager, public ::testing::WithParamInterface<Screen> {};

// The main window keeps the focus and so stays in front: the help window must
// open where the main window does not cover it, its title bar on the screen.
TEST_P(HelpBesideTheMainWindow, OpensWhereTheMainWindowLeavesItUncovered)
{
    const Screen screen = GetParam();
    Start(screen.width, screen.height, {{"QT_SCALE_FACTOR", screen.scale}});
    const X11Window main = Framed(window);
    const std::string help = OpenHelp();
    ASSERT_NE(help, "") << "F1 showed no help window\n" << Log();

    const auto place = [&](const X11Window& h) {
        const bool onScreen = h.FrameX() >= 0 && h.FrameY() >= 0 && h.FrameX() + h.FrameWidth() <= screen.width &&
                              h.FrameY() + h.FrameHeight() <= screen.height;
        const bool right = h.FrameX() >= main.FrameX() + main.FrameWidth();
        const bool below = h.FrameY() >= main.FrameY() + main.FrameHeight();
        return std::pair(onScreen, right || below);
    };
    X11Window h = Framed(help);
    WaitUntil(5s, [&] { return place(h = ReadX11Window(display, help)) == std::pair(true, true); }, 50ms);
    // Whatever the program does once the frame is known is done by now.
    std::this_thread::sleep_for(500ms);
    h = ReadX11Window(display, help);
    const X11Window m = ReadX11Window(display, window);
    const std::string frames = "help " + Describe(h) + "; main " + Describe(m);
    ASSERT_GT(h.frameTop, 0) << "no title bar: " << frames;
    EXPECT_EQ(m.FrameX(), main.FrameX()) << frames;
    EXPECT_EQ(m.FrameY(), main.FrameY()) << frames;
    const auto [onScreen, uncovered] = place(h);
    EXPECT_TRUE(onScreen) << "the help window leaves the " << screen.width << "x" << screen.height
                          << " screen: " << frames;
    EXPECT_TRUE(uncovered) << "the help window is not beside or below the main window: " << frames;
    // Beside it, not somewhere else on the screen.
    const int gap = std::max(h.FrameX() - (m.FrameX() + m.FrameWidth()), h.FrameY() - (m.FrameY() + m.FrameHeight()));
    EXPECT_LE(gap, 8) << frames;
}

INSTANTIATE_TEST_SUITE_P(Screens, HelpBesideTheMainWindow,
                         ::testing::Values(Screen{1920, 1080, "1"}, Screen{1920, 1080, "1.5"},
                                           Screen{1920, 1080, "2"}, Screen{1024, 600, "1"}),
                         [](const auto& info) {
                             std::string scale = info.param.scale;
                             std::replace(scale.begin(), scale.end(), '.', '_');
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "_x" + scale;
                         });

} // namespace

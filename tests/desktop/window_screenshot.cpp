// tonolad_screenshot OUTPUT.png
//
// The main window as a user meets it on a desktop, for the README and the
// metainfo: the real program started from a folder with a settings file, under
// openbox on Xvfb, at scale 1, playing through a private PulseAudio (so no
// device error stands in front of it), drawn with the Liberation fonts the
// package depends on, and taken with openbox's frame and title bar.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sound_server.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"

namespace {

using namespace std::chrono_literals;
using namespace tonolad::servers;
namespace fs = std::filesystem;

// A bench's settings: a 1 kHz sine on the left at 70 %, a 250 Hz square on the
// right at 30 %, steps of 100 Hz and 10 %, the frequency sweep over the audio
// band by a tenth per buffer.
const char* const kSettings[] = {"1000", "70", "1", "90", "1", "250", "30", "2", "1", "100", "10", "0", "20",
                                 "20000", " 1.00000000000000E-0001", " 0.00000000000000E+0000",
                                 " 1.00000000000000E+0002", " 1.00000000000000E+0000"};

// Only the fonts every user of the package has (Liberation, which it depends
// on, and DejaVu, Debian's default face), so that another machine's fonts do
// not change the picture; Debian's own rendering rules otherwise.
const char* const kFontsConf = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/liberation</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>@CACHE@</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
)";

int Fail(const std::string& why)
{
    std::fprintf(stderr, "tonolad_screenshot: %s\n", why.c_str());
    return 1;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The environment of a plain desktop session: none of the caller's Qt
// settings, theme or scaling, nor its desktop's name, which picks a theme.
Environment PlainSession(Environment env, const fs::path& work)
{
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                             "QT_LOGGING_RULES", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "LANGUAGE", "LC_ALL"})
        RemoveVariable(env, name);
    SetVariable(env, "LANG", "C.UTF-8");
    SetVariable(env, "HOME", work.string());
    SetVariable(env, "XDG_CONFIG_HOME", (work / "config").string());
    SetVariable(env, "FONTCONFIG_FILE", (work / "fonts.conf").string());
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);

    char pattern[] = "/tmp/tonolad-screenshot-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return Fail("mkdtemp failed");
    const fs::path work = pattern;
    // Removed on every way out, after the processes below have ended.
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{work};
    fs::create_directories(work / "program");
    {
        std::ofstream settings(work / "program" / "tonolad.dat");
        for (const char* line : kSettings)
            settings << line << "\r\n";
        std::string fonts = kFontsConf;
        fonts.replace(fonts.find("@CACHE@"), 7, (work / "fontcache").string());
        std::ofstream(work / "fonts.conf") << fonts;
    }

    SoundServer server(ServerPath::PulseAudio);
    if (!server.Start())
        return Fail("PulseAudio did not start: " + server.Error());
    VirtualDisplay display;
    if (!display.Start())
        return Fail("Xvfb did not start: " + display.Error());
    WindowManager windowManager;
    if (!windowManager.Start(display))
        return Fail(windowManager.Error());
    // The pointer away from the window, so no button is drawn hovered.
    display.Xdotool({"mousemove", "1000", "740"});

    SpawnOptions options;
    options.argv = {TONOLAD_PROGRAM};
    options.env = PlainSession(display.With(server.ClientEnvironment()), work);
    options.workDir = (work / "program").string();
    options.stdoutPath = (work / "program.log").string();
    options.stderrPath = options.stdoutPath;
    ChildProcess program(options);
    const std::string window = display.WindowOf(program.Pid());
    if (window.empty())
        return Fail("the window did not appear\n" + ReadAll(work / "program.log"));

    // Framed by openbox at the screen's corner, and playing: a device error's
    // box would stand before the window.
    X11Window w;
    const bool framed = WaitUntil(
        10s, [&] { return (w = ReadX11Window(display, window)).read && w.frameTop > 0 && w.FrameX() == 0; }, 50ms);
    if (!framed)
        return Fail("openbox did not frame the window");
    const bool playing = WaitUntil(
        10s,
        [&] {
            const CommandResult r = RunCommand({"pactl", "list", "short", "sink-inputs"}, server.ClientEnvironment());
            return r.exitCode == 0 && !r.output.empty();
        },
        50ms);
    if (!playing)
        return Fail("the program does not play\n" + ReadAll(work / "program.log"));
    const CommandResult shown = display.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(program.Pid())});
    if (shown.output != window + "\n")
        return Fail("the program shows more than its window\n" + ReadAll(work / "program.log"));

    // This process reads the same display's screen.
    setenv("DISPLAY", display.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", Variable(server.ClientEnvironment(), "XDG_RUNTIME_DIR").c_str(), 1);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    // Taken once two grabs in a row agree: the window has painted all of itself.
    QImage previous;
    QImage picture;
    for (int attempt = 0; attempt < 40 && (picture.isNull() || picture != previous); ++attempt) {
        QThread::msleep(250);
        previous = picture;
        picture = QGuiApplication::primaryScreen()
                      ->grabWindow(0, w.FrameX(), w.FrameY(), w.FrameWidth(), w.FrameHeight())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB888);
    }
    if (picture.isNull() || picture != previous)
        return Fail("the window did not settle");
    if (!picture.save(QString::fromStdString(output.string()), "PNG", 9))
        return Fail("cannot write " + output.string());
    std::printf("%s: %dx%d (client area %dx%d)\n", output.c_str(), picture.width(), picture.height(), w.clientWidth,
                w.clientHeight);
    program.Stop(3000ms);
    return 0;
}

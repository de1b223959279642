// The window program: the main window, the hidden help window, the loop. The
// tonolad command starts it in its own place (see main.cpp), so it is what a
// user's `tonolad` runs as once the window is asked for.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <exception>
#include <memory>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "app/command_line.h"
#include "app/modes_without_window.h"
#include "desktop/application_id.h"
#include "desktop/remembered_device.h"
#include "desktop/stream_name.h"
#include "display_check.h"
#include "engine/generator_lifecycle.h"
#include "ui/controls.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/message_boxes.h"
#include "ui/pictures.h"
#include "ui/start_before_window.h"

// The window library is static: its pictures are registered on request.
static void InitPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace {

// SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C in the terminal) and
// SIGHUP (the terminal closed) close the main window the ordinary way, so the
// settings are saved and the sound is stopped cleanly. The handler only
// writes a byte; the loop does the rest.
//
// A second signal ends the program at once, without saving: the first one may
// be stuck behind a box that waits for the user (the settings could not be
// written) or behind anything else that keeps the loop from running. So the
// handler itself counts, and needs no loop for the second.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_signalsSeen{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

// The window is closed only from the main loop: a box shown during start-up
// runs a loop of its own, and a close from there would be undone by the show
// that follows start-up.
bool g_mainLoopRuns = false;
bool g_closeWaits = false;

extern "C" void OnTerminationSignal(int signalNumber)
{
    if (g_signalsSeen.fetch_add(1) > 0) {
        // The three signals are blocked while this runs: the raised one is taken,
        // with the default action, as soon as the handler returns.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// From the program's first moments, before the sound starts: a signal that
// comes while the window is still being built is kept in the pipe.
bool CatchTerminationSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kTerminationSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

// The caught signals reach the main window once it exists.
void WatchTerminationSignals(QWidget* mainWindow)
{
    if (g_signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [mainWindow] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (g_mainLoopRuns)
            mainWindow->close();
        else
            g_closeWaits = true;
    });
}

// Qt's own texts (the edit fields' context menus, for one) in Russian like the
// rest of the window, whatever the user's locale, when the distribution's Qt
// translations are installed; without them they stay English. The message
// boxes name their buttons themselves.
void LoadQtRussianTexts(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

int main(int argc, char* argv[])
{
    // The tonolad command became this program by exec, which named the process
    // after this file; to the user, `pgrep -x tonolad`, `killall tonolad` and
    // top it is still tonolad. Before any thread: threads take the name on.
    ::prctl(PR_SET_NAME, "tonolad", 0, 0, 0);

    // Read before any application object: the help, a bad argument and the
    // headless modes open no display.
    const tonolad::app::CommandLine command =
        tonolad::app::ParseCommandLine(tonolad::app::ArgumentList(argc, argv));
    if (command.action != tonolad::app::CommandLine::Action::Window)
        return tonolad::app::RunModeWithoutWindow(command);

    // Sound servers' name for our streams: before any thread exists.
    tonolad::desktop::ShowStreamsUnderProgramName();

    if (const std::optional<std::string> line = tonolad::app::MissingDisplay(argc, argv)) {
        std::fputs(line->c_str(), stderr);
        return 1;
    }
    // Output device: the one last chosen from the window's menu; a device
    // named on the command line takes its place for that run (and is not
    // remembered). The generator starts on the settings file now, before Qt
    // sets up the display, the fonts and the widgets: the sound starts as
    // soon as the device opens, and the window, once built, shows what plays
    // and tells what this start met (ui/start_before_window.h).
    if (command.device.empty())
        tonolad::desktop::UseRememberedOutputDevice();
    else
        tonolad::SetOutputDevice(command.device);
    CatchTerminationSignals();
    tonolad::StartRequest request;
    if (!command.settingsPath.empty())
        request.settingsPath = command.settingsPath;
    request.channel1 = command.level1;
    request.channel2 = command.level2;
    request.ditherSeed = command.ditherSeed;
    auto startBeforeWindow = std::make_unique<tonolad::ui::StartBeforeWindow>(request);

    std::optional<tonolad::app::DisplayFailureGuard> noDisplay(std::in_place);
    // Before the application object, whose accessible side a screen reader's
    // bridge may ask for as soon as it exists.
    tonolad::ui::InstallAccessibleControls();
    QApplication app(argc, argv);
    noDisplay.reset();
    LoadQtRussianTexts(app);
    // The application id names the window to the desktop: the Wayland app id
    // and the class of the X11 WM_CLASS, so a dock finds the menu entry and
    // the icon installed under that name.
    QApplication::setApplicationName(QString::fromLatin1(tonolad::desktop::kApplicationId));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(tonolad::desktop::kApplicationId));
    // The application title "Тонолад" is the main window's caption and the
    // message boxes' title. It is not set as the display name, which the X11
    // platform would append to every caption ("Тонолад. Помощь. — Тонолад").
    InitPictures();
    QApplication::setWindowIcon(tonolad::ui::ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(true);

    tonolad::ui::TForm1 form1;
    if (!command.settingsPath.empty())
        form1.SetSettingsPath(command.settingsPath, command.userSettings);
    form1.startChannel1 = command.level1;
    form1.startChannel2 = command.level2;
    form1.ditherSeed = command.ditherSeed;
    form1.runCalibrationVrms = command.calibrationVrms;
    form1.UseStartBeforeWindow(std::move(startBeforeWindow));
    // Before start-up begins: a signal that arrives while it runs is kept and
    // handled as soon as the loop runs.
    WatchTerminationSignals(&form1);
    try {
        form1.FormCreate();
    } catch (const std::exception& error) {
        // The window opens all the same, with whatever state start-up reached.
        tonolad::ui::ShowErrorBox(QString::fromUtf8(error.what()));
    }

    // A window of its own that belongs to the main window: it never keeps the
    // program alive and ends with the main window.
    auto* form2 = new tonolad::ui::TForm2(&form1);
    tonolad::ui::SetForm2(form2);

    form1.show();
    g_mainLoopRuns = true;
    if (g_closeWaits)
        QMetaObject::invokeMethod(&form1, &QWidget::close, Qt::QueuedConnection);
    const int status = QApplication::exec();
    // The settings are saved and the window is gone; a sound device that
    // did not answer the stop is not waited for.
    tonolad::EndNowIfTheDeviceHangs(status);
    return status;
}

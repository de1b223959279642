// The window's module: the main window, the hidden help window, the loop. The
// tonolad command loads it once it has started the sound (window_module.h).
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <exception>
#include <optional>
#include <unistd.h>

#include "app/command_line.h"
#include "desktop/application_id.h"
#include "display_check.h"
#include "engine/generator_lifecycle.h"
#include "engine/sound_gate.h"
#include "settings/start_before_window.h"
#include "ui/controls.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/message_boxes.h"
#include "ui/pictures.h"
#include "window_module.h"
#include "window_signals.h"

// The window library is static: its pictures are registered on request.
static void InitPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace {

// A signal that comes before the main loop runs (inside a box of the
// start-up, whose loop sees it) ends the program when start-up is over: a
// close from there would be undone by the show that follows.
bool g_mainLoopRuns = false;
bool g_endWaits = false;

// The main window closed the ordinary way (the settings saved) once no box's
// loop runs any more: a close from inside a box's loop would come back, after
// the box, to a handler that goes on with the window gone. However many
// windows are still up (a notice, the help), the program then ends.
void CloseOnceTheBoxesAreShut(tonolad::ui::TForm1* mainWindow)
{
    QTimer::singleShot(0, mainWindow, [mainWindow] {
        if (tonolad::ui::OpenBoxes() > 0) {
            CloseOnceTheBoxesAreShut(mainWindow);
            return;
        }
        if (mainWindow->close())
            QCoreApplication::exit(0);
    });
}

// The caught signals reach the main window once it exists: every box is
// dismissed, then the window closes.
void WatchTerminationSignals(int signalFd, tonolad::ui::TForm1* mainWindow)
{
    if (signalFd < 0)
        return;
    auto* notifier = new QSocketNotifier(signalFd, QSocketNotifier::Read, mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [signalFd, mainWindow] {
        char bytes[16];
        while (::read(signalFd, bytes, sizeof bytes) > 0) {
        }
        tonolad::app::WindowReadsTheSignals();
        tonolad::ui::EndEveryBox();
        if (g_mainLoopRuns)
            CloseOnceTheBoxesAreShut(mainWindow);
        else
            g_endWaits = true;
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

extern "C" __attribute__((visibility("default"))) int tonolad_run_window(tonolad::app::WindowStart& start)
{
    int& argc = *start.argc;
    char** argv = start.argv;
    const tonolad::app::CommandLine& command = *start.command;

    std::optional<tonolad::app::DisplayFailureGuard> noDisplay(std::in_place);
    // Before the application object, whose accessible side a screen reader's
    // bridge may ask for as soon as it exists.
    tonolad::ui::InstallAccessibleControls();
    QApplication app(argc, argv);
    noDisplay.reset();
    // Qt has its display: the sound, held back while that was not sure, may
    // be heard (it is already, when the command saw the display answer).
    tonolad::LetTheSoundOut();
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
    form1.UseStartBeforeWindow(std::move(start.start));
    // Before start-up begins: a signal that arrives while it runs is kept and
    // handled as soon as the loop runs.
    WatchTerminationSignals(start.signalFd, &form1);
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

    int status = 0;
    if (g_endWaits) {
        // Ended during start-up: the window closes the ordinary way, unseen.
        form1.close();
    } else {
        form1.show();
        g_mainLoopRuns = true;
        tonolad::app::WindowReadsTheSignals();
        status = QApplication::exec();
    }
    // An end by a signal that could not save: said on standard error, and
    // in the status.
    if (form1.EndedWithoutSaving())
        status = 1;
    // The settings are saved and the window is gone; a sound device that
    // did not answer the stop is not waited for.
    tonolad::EndNowIfTheDeviceHangs(status);
    return status;
}

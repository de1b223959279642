// Тонолад's main routine: the main window, the hidden help window, the loop.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/message_boxes.h"

// The window library is static: its pictures are registered on request.
static void InitPictures()
{
    Q_INIT_RESOURCE(pictures);
}

namespace {

// SIGTERM (a session ending, `kill`) and SIGINT (Ctrl+C in the terminal) close
// the main window the ordinary way, so the settings are saved and the sound is
// stopped cleanly. The handler only writes a byte; the loop does the rest.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void WatchTerminationSignals(QWidget* mainWindow)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [mainWindow] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // When the window refuses to close (its settings could not be written),
        // the user has been told; a second signal then ends the program at once.
        if (!mainWindow->close()) {
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tonolad"));
    // The application title "Тонолад" is the main window's caption and the
    // message boxes' title. It is not set as the display name, which the X11
    // platform would append to every caption ("Тонолад. Помощь. — Тонолад").
    InitPictures();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tonolad.png")));
    QApplication::setQuitOnLastWindowClosed(true);

    tonolad::ui::TForm1 form1;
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
    return QApplication::exec();
}

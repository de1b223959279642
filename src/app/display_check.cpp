/*
 * Ends a start that has no usable display with one readable line. MissingDisplay judges from the
 * arguments and the environment alone, before Qt is involved, and leaves a display that is named
 * but dead to DisplayFailureGuard, which swaps in HoldOrEnd as Qt's message handler. Both take
 * their text from NoDisplayLine. The guard keeps its state in two file-level pointers, so only one
 * may live at a time.
 */
#include "display_check.h"

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tonolad::app {

namespace {

bool Set(const char* value)
{
    return value != nullptr && *value != '\0';
}

// A Qt message held back while the application object is made.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* held = nullptr;

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Any fatal message counts as a display failure here, whatever its text, so the guard should
    // live no longer than the making of the application object. Exiting inside the handler
    // matters, because Qt aborts once it returns from a fatal message.
    if (type == QtFatalMsg) {
        const std::string line = NoDisplayLine(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The context holds bare pointers that may not outlive this call, so the strings are copied.
    // Null becomes empty, and the guard's destructor turns it back.
    if (held)
        held->push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                         context.category ? context.category : "", context.line, text});
}

} // namespace

std::string ChosenPlatform(int argc, char* argv[], const char* qtQpaPlatform)
{
    // Stopping at i + 1 < argc ignores a trailing -platform that has no value.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    return Set(qtQpaPlatform) ? qtQpaPlatform : "";
}

bool PlatformNeedsDisplay(const std::string& platform)
{
    if (platform.empty())
        return true;
    // One entry that needs no display settles it: "wayland;offscreen" passes wayland, then returns
    // false at offscreen.
    for (const QString& entry : QString::fromStdString(platform).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "xcb:option=value": the plugin's name is before the colon.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

std::string NoDisplayLine(const char* display, const char* waylandDisplay)
{
    std::string where;
    if (!Set(display) && !Set(waylandDisplay))
        where = "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    else
        where = std::string("no display found: it does not answer (") +
                (Set(display) ? "DISPLAY=" + std::string(display) : "WAYLAND_DISPLAY=" + std::string(waylandDisplay)) +
                ")";
    return "tonolad: " + where +
           "; without a window, --no-window plays the sound and --export writes it to a WAV file\n";
}

std::optional<std::string> MissingDisplay(int argc, char* argv[])
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (Set(display) || Set(wayland))
        return std::nullopt;
    const std::string platform = ChosenPlatform(argc, argv, std::getenv("QT_QPA_PLATFORM"));
    if (!PlatformNeedsDisplay(platform))
        return std::nullopt;
    // A Wayland client asked for by name finds the compositor's default
    // socket without WAYLAND_DISPLAY.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Qt's default choice, an empty platform, never matches here. F_OK shows only that the socket
    // exists, not that a compositor answers.
    if (platform.find("wayland") != std::string::npos && Set(runtime) &&
        ::access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0)
        return std::nullopt;
    return NoDisplayLine(display, wayland);
}

DisplayFailureGuard::DisplayFailureGuard()
{
    held = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(HoldOrEnd);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    // The old handler goes back first, so replayed messages reach it instead of growing the list
    // being walked.
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage>* messages = held;
    held = nullptr;
    for (const HeldMessage& m : *messages) {
        const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                         m.function.empty() ? nullptr : m.function.c_str(),
                                         m.category.empty() ? nullptr : m.category.c_str());
        if (previousHandler)
            previousHandler(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
    delete messages;
}

} // namespace tonolad::app

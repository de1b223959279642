#pragma once
// Starting the desktop's volume mixer.
#include <QString>
#include <QStringList>

namespace tonolad::ui {

struct MixerCommand {
    QString program;
    QStringList arguments;
    // A further program the command runs (alsamixer inside the terminal); the
    // candidate counts as installed only when this one is found too.
    QString alsoNeeds;
};

// The mixers tried, in order: pavucontrol, pwvucontrol, then alsamixer in a
// terminal: x-terminal-emulator, the one that TERMINAL names (when set),
// gnome-terminal, konsole, xfce4-terminal, xterm. Read from the environment
// at each call.
QList<MixerCommand> MixerCandidates();

enum class MixerStart {
    Started,
    NoMixer,    // no graphical mixer and no alsamixer
    NoTerminal, // alsamixer, but no graphical mixer and no terminal to run it in
    NotStarted, // a mixer was found, but none of those found would start
};

// Starts the first installed candidate detached, without a shell; when that
// one fails to start, the next.
MixerStart StartMixer();

// What the user is told when StartMixer did not start one.
QString MixerProblem(MixerStart result);

} // namespace tonolad::ui

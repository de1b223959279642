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

// The mixers tried, in order: pavucontrol, pwvucontrol, alsamixer in a terminal.
QList<MixerCommand> MixerCandidates();

// Starts the first installed candidate detached, without a shell; false when none could be started.
bool StartMixer();

} // namespace tonolad::ui

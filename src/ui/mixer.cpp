// The volume mixer button's launcher. The program only starts the mixer and
// forgets it: nothing is waited for and nothing comes back.
#include "ui/mixer.h"

#include <QProcess>
#include <QStandardPaths>

namespace tonolad::ui {

QList<MixerCommand> MixerCandidates()
{
    return {
        {QStringLiteral("pavucontrol"), {}, {}},
        {QStringLiteral("pwvucontrol"), {}, {}},
        {QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e"), QStringLiteral("alsamixer")},
         QStringLiteral("alsamixer")},
    };
}

bool StartMixer()
{
    for (const MixerCommand& candidate : MixerCandidates()) {
        // Looked up in PATH as it is now; the absolute path is started directly,
        // so no shell ever sees the command.
        const QString program = QStandardPaths::findExecutable(candidate.program);
        if (program.isEmpty())
            continue;
        if (!candidate.alsoNeeds.isEmpty() && QStandardPaths::findExecutable(candidate.alsoNeeds).isEmpty())
            continue;
        if (QProcess::startDetached(program, candidate.arguments))
            return true;
    }
    return false;
}

} // namespace tonolad::ui

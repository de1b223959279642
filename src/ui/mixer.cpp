// The volume mixer button's launcher. The program only starts the mixer and
// forgets it: nothing is waited for and nothing comes back.
#include "ui/mixer.h"

#include <QProcess>
#include <QStandardPaths>

#include "userfiles/stream_name.h"

namespace tonolad::ui {

namespace {

const QString kAlsamixer = QStringLiteral("alsamixer");

MixerCommand InTerminal(const QString& terminal, QStringList arguments)
{
    arguments << kAlsamixer;
    return {terminal, arguments, kAlsamixer};
}

} // namespace

QList<MixerCommand> MixerCandidates()
{
    QList<MixerCommand> candidates = {
        {QStringLiteral("pavucontrol"), {}, {}},
        {QStringLiteral("pwvucontrol"), {}, {}},
        InTerminal(QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e")}),
    };
    // The user's own choice of terminal, perhaps with options of its own; split
    // into words here, as no shell ever sees it. Most terminals take -e.
    const QStringList terminal = QProcess::splitCommand(qEnvironmentVariable("TERMINAL"));
    if (!terminal.isEmpty())
        candidates << InTerminal(terminal.first(), terminal.mid(1) << QStringLiteral("-e"));
    candidates << InTerminal(QStringLiteral("gnome-terminal"), {QStringLiteral("--")})
               << InTerminal(QStringLiteral("konsole"), {QStringLiteral("-e")})
               << InTerminal(QStringLiteral("xfce4-terminal"), {QStringLiteral("-x")})
               << InTerminal(QStringLiteral("xterm"), {QStringLiteral("-e")});
    return candidates;
}

MixerStart StartMixer()
{
    bool found = false;
    for (const MixerCommand& candidate : MixerCandidates()) {
        // Looked up in PATH as it is now; the absolute path is started directly,
        // so no shell ever sees the command.
        const QString program = QStandardPaths::findExecutable(candidate.program);
        if (program.isEmpty())
            continue;
        if (!candidate.alsoNeeds.isEmpty() && QStandardPaths::findExecutable(candidate.alsoNeeds).isEmpty())
            continue;
        found = true;
        // Without our stream name: pavucontrol's own stream (its level meter)
        // would otherwise show as ours.
        QProcess mixer;
        mixer.setProgram(program);
        mixer.setArguments(candidate.arguments);
        mixer.setProcessEnvironment(userfiles::EnvironmentForOtherPrograms());
        if (mixer.startDetached())
            return MixerStart::Started;
    }
    if (found)
        return MixerStart::NotStarted;
    return QStandardPaths::findExecutable(kAlsamixer).isEmpty() ? MixerStart::NoMixer : MixerStart::NoTerminal;
}

QString MixerProblem(MixerStart result)
{
    switch (result) {
    case MixerStart::Started:
        break;
    case MixerStart::NoMixer:
        return QStringLiteral("Не найден микшер громкости (pavucontrol, pwvucontrol или alsamixer).");
    case MixerStart::NoTerminal:
        return QStringLiteral("Не найдены ни графический микшер громкости (pavucontrol или pwvucontrol), "
                              "ни терминал, чтобы запустить в нём alsamixer (x-terminal-emulator, "
                              "gnome-terminal, konsole, xfce4-terminal или xterm).");
    case MixerStart::NotStarted:
        return QStringLiteral("Не удалось запустить микшер громкости.");
    }
    return {};
}

} // namespace tonolad::ui

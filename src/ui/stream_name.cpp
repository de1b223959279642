#include "ui/stream_name.h"

#include "engine/sound_stream_names.h"

namespace tonolad::ui {

void ShowStreamsUnderProgramName()
{
    // The icon is the one installed as share/icons/hicolor/16x16/apps/tonolad.png.
    NameSoundStreams("Тонолад", "tonolad");
}

QProcessEnvironment EnvironmentForOtherPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& name : SoundStreamNameVariablesSet())
        environment.remove(QString::fromStdString(name));
    return environment;
}

} // namespace tonolad::ui

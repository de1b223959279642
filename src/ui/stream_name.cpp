#include "ui/stream_name.h"

#include "engine/sound_stream_names.h"
#include "ui/application_id.h"

namespace tonolad::ui {

void ShowStreamsUnderProgramName()
{
    // The icon is the one installed under the application id in the icon theme.
    NameSoundStreams("Тонолад", kApplicationId);
}

QProcessEnvironment EnvironmentForOtherPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& name : SoundStreamNameVariablesSet())
        environment.remove(QString::fromStdString(name));
    return environment;
}

} // namespace tonolad::ui

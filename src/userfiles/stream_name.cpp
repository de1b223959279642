#include "userfiles/stream_name.h"

#include "platform/sound_stream_names.h"
#include "userfiles/application_id.h"

namespace tonolad::userfiles {

void ShowStreamsUnderProgramName()
{
    // The icon is the one installed under the application id in the icon theme.
    platform::NameSoundStreams("Тонолад", kApplicationId);
}

QProcessEnvironment EnvironmentForOtherPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& name : platform::SoundStreamNameVariablesSet())
        environment.remove(QString::fromStdString(name));
    return environment;
}

} // namespace tonolad::userfiles

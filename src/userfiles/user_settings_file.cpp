#include "userfiles/user_settings_file.h"

#include <QFile>
#include <QStandardPaths>

#include "userfiles/remembered_device.h"

namespace tonolad::userfiles {

QString UserSettingsFile()
{
    // The same folder as the remembered device, worked out the same way.
    const QString deviceFile = RememberedDeviceFile();
    return deviceFile.left(deviceFile.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/tonolad.dat");
}

std::string UserSettingsPath()
{
    return QFile::encodeName(UserSettingsFile()).toStdString();
}

} // namespace tonolad::userfiles

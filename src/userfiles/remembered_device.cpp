#include "userfiles/remembered_device.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "engine/generator_lifecycle.h"
#include "userfiles/conf_file_check.h"

namespace tonolad::userfiles {

namespace {

const QString kDeviceKey = QStringLiteral("sound/device");

} // namespace

QString RememberedDeviceFile()
{
    // The path QSettings gives IniFormat, UserScope, "tonolad"/"tonolad" — but
    // worked out at every call: QSettings takes its user path once per process,
    // while the environment may name another place later (the tests do).
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The desktop's rule is to ignore a relative XDG_CONFIG_HOME; Qt takes it
    // as it stands, which would put the files below whatever folder is current.
    if (QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/tonolad/tonolad.conf");
}

std::optional<std::string> RememberedOutputDevice()
{
    CheckConfFile();
    const QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    const QString name = settings.value(kDeviceKey).toString();
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

bool RememberOutputDevice(const std::string& name)
{
    CheckConfFile();
    if (!ConfFileMayBeWritten())
        return false;
    QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    settings.setValue(kDeviceKey, QString::fromStdString(name));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void UseRememberedOutputDevice()
{
    if (const std::optional<std::string> name = RememberedOutputDevice())
        SetOutputDevice(*name);
}

} // namespace tonolad::userfiles

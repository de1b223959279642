#include "ui/remembered_device.h"

#include <QSettings>
#include <QStandardPaths>

#include "engine/generator_lifecycle.h"

namespace tonolad::ui {

namespace {

const QString kDeviceKey = QStringLiteral("sound/device");

} // namespace

QString RememberedDeviceFile()
{
    // The path QSettings gives IniFormat, UserScope, "tonolad"/"tonolad" — but
    // worked out at every call: QSettings takes its user path once per process,
    // while the environment may name another place later (the tests do).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tonolad/tonolad.conf");
}

std::optional<std::string> RememberedOutputDevice()
{
    const QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    const QString name = settings.value(kDeviceKey).toString();
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

bool RememberOutputDevice(const std::string& name)
{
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

} // namespace tonolad::ui

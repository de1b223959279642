#include "userfiles/calibration.h"

#include <QSettings>

#include "userfiles/conf_file_check.h"
#include "userfiles/remembered_device.h"

namespace tonolad::userfiles {

namespace {

// A device name holds ':' ',' '=' and '/', which QSettings would take for
// groups and escapes; the name as a percent-encoded key stays one key.
QString KeyFor(const std::string& device)
{
    return QStringLiteral("calibration/") +
           QString::fromLatin1(QByteArray::fromStdString(device).toPercentEncoding());
}

} // namespace

std::optional<double> KeptCalibration(const std::string& device)
{
    CheckConfFile();
    const QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    bool ok = false;
    const double vrms = settings.value(KeyFor(device)).toDouble(&ok);
    if (!ok || !(vrms > 0.0) || !(vrms < 1e6))
        return std::nullopt;
    return vrms;
}

bool KeepCalibration(const std::string& device, std::optional<double> fullScaleVrms)
{
    CheckConfFile();
    if (!ConfFileMayBeWritten())
        return false;
    QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    if (fullScaleVrms)
        settings.setValue(KeyFor(device), *fullScaleVrms);
    else
        settings.remove(KeyFor(device));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace tonolad::userfiles

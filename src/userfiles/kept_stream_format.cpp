/*
 * Stores one text per output device, the sample format and the rate, and passes the stored choice
 * to the generator for its next start. Reading and writing both call CheckConfFile before
 * QSettings opens the file, and anything that does not parse falls back to the program's own
 * choice.
 */
#include "userfiles/kept_stream_format.h"

#include <QSettings>
#include <QStringList>

#include "engine/generator_lifecycle.h"
#include "engine/stream_format.h"
#include "userfiles/conf_file_check.h"
#include "userfiles/remembered_device.h"

namespace tonolad::userfiles {

namespace {

// Percent-encoded as the calibrations are: a device name holds ':' ',' '='
// and '/', which QSettings would take for groups and escapes.
QString KeyFor(const std::string& device)
{
    // "hw:0,0" becomes "stream_format/hw%3A0%2C0".
    return QStringLiteral("stream_format/") +
           QString::fromLatin1(QByteArray::fromStdString(device).toPercentEncoding());
}

constexpr StreamChoice kProgramChoice = {kProgramSampleRate, kProgramSampleFormat};

} // namespace

StreamChoice KeptStreamFormat(const std::string& device)
{
    CheckConfFile();
    const QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    // "s24 96000": the format as the command line names it, then the rate.
    const QStringList parts = settings.value(KeyFor(device)).toString().split(QLatin1Char(' '));
    // A missing key gives an empty string, which splits into one part and so ends here.
    if (parts.size() != 2)
        return kProgramChoice;
    const std::optional<SampleFormat> format = FormatNamed(parts[0].toStdString());
    bool ok = false;
    const int rate = parts[1].toInt(&ok);
    if (!format || !ok || !IsStreamRate(rate))
        return kProgramChoice;
    return {rate, *format};
}

bool KeepStreamFormat(const std::string& device, StreamChoice choice)
{
    CheckConfFile();
    if (!ConfFileMayBeWritten())
        return false;
    QSettings settings(RememberedDeviceFile(), QSettings::IniFormat);
    settings.setValue(KeyFor(device),
                      QString::fromStdString(FormatName(choice.format)) + QLatin1Char(' ') + QString::number(choice.sampleRate));
    // Writes now rather than at destruction, so that the status tested next covers the write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void UseKeptStreamFormat()
{
    // Depends on OutputDevice(), so the device must be set before this is called.
    const StreamChoice kept = KeptStreamFormat(OutputDevice());
    SetNextStartStreamFormat(kept.sampleRate, kept.format);
}

} // namespace tonolad::userfiles

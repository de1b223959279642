#include "ui/data_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace tonolad::ui {

// Quiet unless asked for: the window has nothing to say on standard error.
Q_LOGGING_CATEGORY(lcFiles, "tonolad.files", QtWarningMsg)

QString InstalledDataFolder()
{
    // TONOLAD_DATA_FROM_WINDOW: the data folder relative to the folder of the
    // tonolad command, which runs the window, both under the same prefix (from
    // CMake's install dirs).
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TONOLAD_DATA_FROM_WINDOW));
}

QString InstalledDataFile(const QString& relative)
{
    return InstalledDataFolder() + QLatin1Char('/') + relative;
}

} // namespace tonolad::ui

#pragma once
// Where the window finds the files it reads at run time (the button pictures,
// the help page): in the directory it was started from first, so that a user's
// own copies there win; then in the installed data folder, <prefix>/share/tonolad,
// found from where the window program itself lies (<prefix>/libexec/tonolad),
// so a package or a prefix moved elsewhere still finds its files; then the
// copies built into the program.
//
// Which file was taken is told on the logging category "tonolad.files" (off
// unless asked for: QT_LOGGING_RULES="tonolad.files.info=true").
#include <QLoggingCategory>
#include <QString>

namespace tonolad::ui {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

// <prefix>/share/tonolad, worked out from the running program's own path.
QString InstalledDataFolder();

// InstalledDataFolder() + "/" + relative.
QString InstalledDataFile(const QString& relative);

} // namespace tonolad::ui

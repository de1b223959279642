#pragma once
// tonolad.conf read whole, or set aside with nothing lost. Every reading and
// writing of the file (remembered_device.h, calibration.h) looks at it first:
// QSettings alone would read what it can, say nothing, and write only that at
// the next save (userfiles/conf_file_reading.h tells what it would lose).
#include <QStringList>

namespace tonolad::userfiles {

// Looks at the file as it is now, unless this content was looked at already.
// One that cannot be read whole is copied aside byte for byte
// (tonolad.conf.unreadable-<date>-<time>) and replaced by the lines that read
// whole; one line on standard error tells it, and the window's text for a box
// waits in TakeConfFileReports.
void CheckConfFile();

// Whether the program may write the file: not while one that cannot be read
// whole could not be copied aside.
bool ConfFileMayBeWritten();

// The box texts of what CheckConfFile found and nobody took yet, oldest first.
QStringList TakeConfFileReports();

} // namespace tonolad::userfiles

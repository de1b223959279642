#pragma once
// The settings file kept for the user where the desktop keeps programs'
// settings: $XDG_CONFIG_HOME/tonolad/tonolad.dat (~/.config/tonolad/tonolad.dat
// when XDG_CONFIG_HOME is unset), beside the remembered output device. The menu
// entry starts the program on it (--user-settings); started from a terminal
// without options the program keeps ./tonolad.dat as it always has. The file is
// the same 18 lines either way.
#include <QString>
#include <string>

namespace tonolad::userfiles {

// The file, as the environment names it now.
QString UserSettingsFile();

// The same as the system spells file names.
std::string UserSettingsPath();

} // namespace tonolad::userfiles

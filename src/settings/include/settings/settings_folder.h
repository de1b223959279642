#pragma once
// The folder a settings file is kept in, made on the first save when the
// program keeps its settings where the desktop keeps programs' settings
// (~/.config/tonolad, which does not exist before the first run).
#include <string>

namespace tonolad {

// Creates the folders of `settingsPath` that do not exist yet (mode 0700, as
// the desktop's own configuration folder is made), each one synced into its
// parent, so that a power loss right after the first save cannot lose the
// folder with the file the save put there. Returns 0, or the errno of the first
// failure (a path component that is a file: ENOTDIR).
int MakeSettingsFolder(const std::string& settingsPath);

} // namespace tonolad

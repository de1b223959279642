#pragma once
// The folders a file is to be kept in, made when the first save finds them
// missing: the user's settings under ~/.config/tonolad, which does not exist
// before the first run.
#include <string>

namespace tonolad {

// Creates the folders of `filePath` that do not exist yet (mode 0700, as the
// desktop's own configuration folder is made), each one synced into its
// parent, so that a power loss right after the first save cannot lose the
// folder with the file the save put there. Returns 0, or the errno of the first
// failure (a path component that is a file: ENOTDIR).
int MakeMissingFolders(const std::string& filePath);

} // namespace tonolad

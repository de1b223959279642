#pragma once
// Replacing a file's contents so that a crash or a power loss at any moment, or
// a failure on the way, leaves on disk either the old contents or the new ones,
// whole.
#include <string>

namespace tonolad {

// Replaces the contents of the file at path with bytes, or leaves the file as
// it was. Returns 0 when the new contents are in place, else the errno of the
// failure.
//  - A symlink at path is followed: the file it points to is replaced.
//  - An existing file must be a regular file this process may write (a
//    read-only file, a directory or a device of that name is refused); its
//    permission bits carry over to the new file.
//  - The bytes go to a fresh temporary file beside the target, which is flushed
//    to disk (fsync) and renamed over the target; the directory is then synced
//    as far as the file system allows. On a failure the temporary is removed.
//  - A good replace also removes the temporaries that replaces cut short by a
//    crash left beside the target, as far as their processes are gone.
int ReplaceFileContents(const std::string& path, const std::string& bytes);

} // namespace tonolad

#pragma once
// Replacing a file's contents so that a crash or a power loss at any moment, or
// a failure on the way, leaves on disk either the old contents or the new ones,
// whole.
#include <cstddef>
#include <string>

#include "files/file_descriptor.h"

namespace tonolad {

// The same, with the new contents written piece by piece (a file too large to
// hold in memory at once). Nothing shows at the target until Commit() has
// succeeded; an object destroyed before that removes its temporary, so a
// failure at any step, or giving up, leaves the target as it was.
//
//   FileReplacement out(path);
//   if (int err = out.Error()) ...        // could not start
//   if (int err = out.Write(p, n)) ...    // as often as needed
//   if (int err = out.Commit()) ...       // fsync, rename, directory sync
class FileReplacement {
public:
    // Checks the target as ReplaceFileContents does and creates the temporary.
    explicit FileReplacement(const std::string& path);
    ~FileReplacement(); // removes the temporary unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The errno of the first failure so far (0: none). Once set, Write() and
    // Commit() do nothing but return it, and the temporary is already gone.
    int Error() const { return error_; }
    int Write(const void* data, size_t size);
    // Puts the new contents in place of the target; returns 0 or the errno.
    int Commit();

private:
    int Fail(int err);

    std::string target_;
    std::string temporary_;
    FileDescriptor out_;
    int error_ = 0;
    bool committed_ = false;
};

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

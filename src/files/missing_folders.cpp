#include "files/missing_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_descriptor.h"

namespace tonolad {
namespace {

// The parent's entry for a folder made just now reaches the disk only with the
// parent synced.
int SyncDirectory(const std::string& path)
{
    FileDescriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return errno;
    // Some file systems cannot sync a directory; the folder is there all the same.
    if (::fsync(dir.Get()) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return dir.Close();
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

int MakeMissingFolders(const std::string& filePath)
{
    const size_t slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return 0;
    const std::string folder = filePath.substr(0, slash);

    // From the top down: each missing folder is made in a parent that exists.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (part.back() != '/') {
            if (::mkdir(part.c_str(), 0700) == 0) {
                if (const int err = SyncDirectory(ParentOf(part)))
                    return err;
            } else if (errno == EEXIST) {
                struct stat info {};
                if (::stat(part.c_str(), &info) != 0)
                    return errno;
                if (!S_ISDIR(info.st_mode))
                    return ENOTDIR;
            } else {
                return errno;
            }
        }
        if (end == std::string::npos)
            return 0;
    }
}

} // namespace tonolad

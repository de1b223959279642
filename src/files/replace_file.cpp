#include "files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "files/file_descriptor.h"

namespace tonolad {
namespace {

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Creates a fresh temporary file beside target; never reuses an existing name,
// so a stale file or another instance's save is left alone.
int CreateTemporary(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string stem = target + ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// A replace cut short by a crash or a power loss leaves its temporary file
// behind. Those of processes that no longer exist are removed after the next
// good replace, so they do not pile up beside the file; a replace still running
// in another process is left alone.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string directory = DirectoryOf(target);
    const size_t slash = target.rfind('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* first = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(first, &end, 10);
        if (end == first || *end != '-' || errno != 0 || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((directory + "/" + name).c_str());
    }
    ::closedir(dir);
}

void SyncDirectory(const std::string& directory)
{
    // Best effort: the rename is already done, and some file systems refuse
    // fsync on a directory.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileReplacement::FileReplacement(const std::string& path) : target_(path)
{
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }

    // The old file must be one we may write: a read-only file or a directory of
    // that name is refused here, as writing it in place would be.
    bool keepMode = false;
    mode_t mode = 0;
    {
        FileDescriptor probe(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (probe.Get() >= 0) {
            struct stat info {};
            if (::fstat(probe.Get(), &info) != 0) {
                error_ = errno;
                return;
            }
            if (!S_ISREG(info.st_mode)) {
                error_ = EACCES;
                return;
            }
            keepMode = true;
            mode = info.st_mode & 07777;
        } else if (errno != ENOENT) {
            error_ = errno;
            return;
        }
    }

    const int fd = CreateTemporary(target_, temporary_);
    if (fd < 0) {
        error_ = errno;
        temporary_.clear();
        return;
    }
    out_.Reset(fd);
    if (keepMode && ::fchmod(out_.Get(), mode) != 0)
        Fail(errno);
}

FileReplacement::~FileReplacement()
{
    if (!committed_ && error_ == 0)
        Fail(ECANCELED);
}

int FileReplacement::Fail(int err)
{
    if (error_ == 0)
        error_ = err;
    out_.Close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    return error_;
}

int FileReplacement::Write(const void* data, size_t size)
{
    if (error_ != 0 || committed_)
        return error_;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(out_.Get(), bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int FileReplacement::Commit()
{
    if (error_ != 0 || committed_)
        return error_;
    if (::fsync(out_.Get()) != 0)
        return Fail(errno);
    if (const int err = out_.Close(); err != 0)
        return Fail(err);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return Fail(errno);
    committed_ = true;
    temporary_.clear();
    SyncDirectory(DirectoryOf(target_));
    RemoveStaleTemporaries(target_);
    return 0;
}

int ReplaceFileContents(const std::string& path, const std::string& bytes)
{
    FileReplacement out(path);
    if (const int err = out.Write(bytes.data(), bytes.size()); err != 0)
        return err;
    return out.Commit();
}

} // namespace tonolad

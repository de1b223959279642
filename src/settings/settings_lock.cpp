#include "settings/settings_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace tonolad {

namespace {

namespace fs = std::filesystem;

// The file's one name, however it was named (relative, through links): two
// windows on one file must meet at one lock.
std::string CanonicalPath(const std::string& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path : canonical.string();
}

std::string LockPathFor(const std::string& settingsPath)
{
    const std::string canonical = CanonicalPath(settingsPath);
    const fs::path folder = fs::path(canonical).parent_path();
    std::error_code error;
    if (fs::is_directory(folder, error))
        return canonical + ".lock";
    // The folder is made by the first save (the user's settings): until then
    // the lock lives in the runtime folder, named for the file.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
    char name[64];
    std::snprintf(name, sizeof name, "/tonolad-settings-%016zx.lock", std::hash<std::string>{}(canonical));
    return base + name;
}

struct flock WholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // open file description locks ask for 0
    return lock;
}

pid_t PidIn(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && pid <= INT_MAX && (*end == '\n' || *end == 0) ? static_cast<pid_t>(pid) : 0;
}

bool SameFile(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

SettingsLock::SettingsLock(const std::string& settingsPath) : lockPath_(LockPathFor(settingsPath))
{
    // A holder that ends removes its file before it lets the lock go: a lock
    // taken on a file that is no longer the one of that name is tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd_.Reset(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd_.Get() < 0) {
            // A folder that cannot be written may still hold another's lock.
            fd_.Reset(::open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (fd_.Get() >= 0) {
                struct flock probe = WholeFile(F_WRLCK);
                if (::fcntl(fd_.Get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
                    state_ = State::HeldByOther;
                    holder_ = PidIn(fd_.Get());
                }
            }
            fd_.Close();
            return;
        }
        struct flock lock = WholeFile(F_WRLCK);
        if (::fcntl(fd_.Get(), F_OFD_SETLK, &lock) != 0) {
            if (errno == EAGAIN || errno == EACCES) {
                state_ = State::HeldByOther;
                holder_ = PidIn(fd_.Get());
            }
            fd_.Close();
            return;
        }
        if (!SameFile(fd_.Get(), lockPath_))
            continue;
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_.Get(), 0) == 0)
            (void)!::pwrite(fd_.Get(), pid.data(), pid.size(), 0);
        state_ = State::Held;
        return;
    }
    fd_.Close();
}

SettingsLock::~SettingsLock()
{
    if (state_ == State::Held)
        ::unlink(lockPath_.c_str()); // while still held: nobody takes the old file meanwhile
}

} // namespace tonolad

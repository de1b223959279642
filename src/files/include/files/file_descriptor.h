#pragma once
// An open file descriptor that is closed when it goes out of scope.
#include <unistd.h>

#include <cerrno>

namespace tonolad {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int Get() const { return fd_; }
    // Closes the one held (ignoring how that went) and holds fd instead.
    void Reset(int fd)
    {
        Close();
        fd_ = fd;
    }
    // Closes now and returns the errno of a failed close (0 when it worked).
    int Close()
    {
        if (fd_ < 0)
            return 0;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

} // namespace tonolad

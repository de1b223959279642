/*
 * Sends an export's bytes either through a FileReplacement or straight to a descriptor. The
 * constructor picks the way once, and Error, Write and Commit follow it by whether replacement_ is
 * set. On the straight way the first error is kept and returned by every later call.
 */
#include "headless/wav_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tonolad::headless {

WavOutput::WavOutput(const std::string& path)
    : standardOutput_(path == kStandardOutput), name_(standardOutput_ ? "standard output" : path)
{
    if (standardOutput_) {
        // fstat fails on a closed descriptor: better told now than after the
        // whole export has been made.
        struct stat info {};
        if (::fstat(STDOUT_FILENO, &info) != 0)
            error_ = errno;
        fd_ = STDOUT_FILENO;
        return;
    }
    // A symlink is followed: /dev/stdout and the like are what they point to.
    struct stat info {};
    // A missing name, a regular file or a directory falls through to the replacement below.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        owned_.Reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (owned_.Get() < 0)
            error_ = errno;
        fd_ = owned_.Get();
        return;
    }
    replacement_ = std::make_unique<FileReplacement>(path);
}

int WavOutput::Error() const
{
    return replacement_ ? replacement_->Error() : error_;
}

int WavOutput::Write(const void* data, size_t size)
{
    if (replacement_)
        return replacement_->Write(data, size);
    if (error_ != 0)
        return error_;
    const auto* bytes = static_cast<const char*>(data);
    // A pipe may take only part of the data in one write, so the rest is offered again until all
    // is gone.
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return error_ = errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int WavOutput::Commit()
{
    if (replacement_)
        return replacement_->Commit();
    // Only a target opened by name is held in owned_; standard output is left open for the
    // process.
    if (error_ == 0)
        error_ = owned_.Close();
    return error_;
}

} // namespace tonolad::headless

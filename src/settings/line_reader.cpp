#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonolad {

LineReader::LineReader(int fd, size_t maxChars) : fd_(fd), maxChars_(maxChars), maxBytes_(maxChars * 4) {}

int LineReader::ReadLine(std::string& line)
{
    line.clear();
    if (atStart_) {
        atStart_ = false;
        if (const int err = SkipByteOrderMark(); err != 0)
            return err;
    }
    size_t chars = 0;
    for (;;) {
        int c = 0;
        if (const int err = Next(c); err != 0)
            return err;
        if (c < 0 || c == '\n')
            return 0;
        if (c == '\r') {
            int d = 0;
            if (const int err = Peek(d); err != 0)
                return err;
            if (d == '\n') {
                ++pos_;
                return 0;
            }
            continue; // a CR on its own is dropped
        }
        const bool starts = (c & 0xC0) != 0x80;
        if ((starts && chars == maxChars_) || line.size() == maxBytes_)
            return SkipToLineEnd();
        line.push_back(static_cast<char>(c));
        if (starts)
            ++chars;
    }
}

int LineReader::Fill()
{
    if (pos_ < len_ || eof_)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(n);
        eof_ = n == 0;
        return 0;
    }
}

// c := the next byte, or -1 at the end of the file.
int LineReader::Next(int& c)
{
    if (const int err = Peek(c); err != 0)
        return err;
    if (c >= 0)
        ++pos_;
    return 0;
}

int LineReader::Peek(int& c)
{
    if (const int err = Fill(); err != 0)
        return err;
    c = pos_ < len_ ? static_cast<unsigned char>(buffer_[pos_]) : -1;
    return 0;
}

// Passes over the rest of an over-long line up to and with its LF; a CR
// before that LF goes with it, a stray CR is dropped anyway.
int LineReader::SkipToLineEnd()
{
    for (;;) {
        if (const int err = Fill(); err != 0)
            return err;
        if (pos_ >= len_)
            return 0; // end of file
        const void* lf = std::memchr(buffer_.data() + pos_, '\n', len_ - pos_);
        if (lf != nullptr) {
            pos_ = static_cast<size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
            return 0;
        }
        pos_ = len_;
    }
}

// Passes over a UTF-8 byte-order mark at the start of the file, as some
// editors write one; the first line would not read as a number with it.
int LineReader::SkipByteOrderMark()
{
    static const char kMark[] = {'\xEF', '\xBB', '\xBF'};
    // The buffer is empty here: gather the first three bytes, however the
    // reads come.
    while (len_ < sizeof kMark && !eof_) {
        const ssize_t n = ::read(fd_, buffer_.data() + len_, buffer_.size() - len_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        len_ += static_cast<size_t>(n);
        eof_ = n == 0;
    }
    if (len_ >= sizeof kMark && std::memcmp(buffer_.data(), kMark, sizeof kMark) == 0)
        pos_ = sizeof kMark;
    return 0;
}

} // namespace tonolad

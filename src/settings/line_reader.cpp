#include "line_reader.h"

#include <unistd.h>

#include <algorithm>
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
        bool ends = false;
        if (const int err = AtLineEnd(c, ends); err != 0 || ends)
            return err;
        if (c == '\r')
            continue; // a CR on its own is dropped
        const bool starts = (c & 0xC0) != 0x80;
        if ((starts && chars == maxChars_) || line.size() == maxBytes_)
            return SkipToLineEnd();
        line.push_back(static_cast<char>(c));
        if (starts)
            ++chars;
    }
}

// Whether the byte just read (c, -1 at the end of the file) ends the line; the
// LF of a CR LF is taken with its CR.
int LineReader::AtLineEnd(int c, bool& ends)
{
    ends = c < 0 || c == '\n';
    if (c == '\n' && lineEnds_ == LineEnds::Unknown)
        lineEnds_ = LineEnds::Lf;
    if (c != '\r')
        return 0;
    if (lineEnds_ == LineEnds::Cr) {
        ends = true;
        return 0;
    }
    int d = 0;
    if (const int err = Peek(d); err != 0)
        return err;
    if (d == '\n') {
        ++pos_;
        lineEnds_ = LineEnds::Lf;
        ends = true;
        return 0;
    }
    // No LF has come yet: whether one comes later decides.
    if (lineEnds_ == LineEnds::Unknown)
        lineEnds_ = LineFeedFollows() ? LineEnds::Lf : LineEnds::Cr;
    ends = lineEnds_ == LineEnds::Cr;
    return 0;
}

// Whether an LF lies anywhere after the bytes read so far, looked for without
// moving the reading on (pread). A descriptor that cannot be read that way
// (a pipe) or a read error counts as one: the LF rule is the one that reads
// every file as before.
bool LineReader::LineFeedFollows()
{
    if (std::memchr(buffer_.data() + pos_, '\n', len_ - pos_) != nullptr)
        return true;
    if (eof_)
        return false;
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        return true;
    std::vector<char> bytes(64 * 1024);
    for (;;) {
        const ssize_t got = ::pread(fd_, bytes.data(), bytes.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return true;
        if (got == 0)
            return false;
        if (std::memchr(bytes.data(), '\n', static_cast<size_t>(got)) != nullptr)
            return true;
        at += got;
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

// Passes over the rest of an over-long line up to and with its end; a CR
// before an LF goes with it, a stray CR is dropped anyway.
int LineReader::SkipToLineEnd()
{
    for (;;) {
        if (const int err = Fill(); err != 0)
            return err;
        if (pos_ >= len_)
            return 0; // end of file
        const char* from = buffer_.data() + pos_;
        const char* to = buffer_.data() + len_;
        if (lineEnds_ == LineEnds::Unknown) {
            // Up to the next CR or LF, which tells how the lines end.
            const char* at = std::find_if(from, to, [](char b) { return b == '\r' || b == '\n'; });
            pos_ = static_cast<size_t>(at - buffer_.data());
            if (at == to)
                continue;
            int c = 0;
            if (const int err = Next(c); err != 0)
                return err;
            bool ends = false;
            if (const int err = AtLineEnd(c, ends); err != 0 || ends)
                return err;
            continue;
        }
        const void* end = std::memchr(from, lineEnds_ == LineEnds::Cr ? '\r' : '\n', static_cast<size_t>(to - from));
        if (end != nullptr) {
            pos_ = static_cast<size_t>(static_cast<const char*>(end) - buffer_.data()) + 1;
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

#pragma once
// Reading a text file line by line in bounded memory, whatever the file holds.
#include <cstddef>
#include <string>
#include <vector>

namespace tonolad {

// Lines of an open file descriptor. A line ends at LF or at CR LF; a CR that no
// LF follows is dropped, unless the file holds no LF at all: then each CR ends
// a line (the line ends of old Mac editors). A UTF-8 byte-order mark at the
// start of the file is passed over. Of each line at most maxChars characters (UTF-8 code points)
// are kept, and never more than four bytes per character, so stray
// continuation bytes cannot make a line grow; the rest of a longer line is
// skipped in constant memory.
class LineReader {
public:
    LineReader(int fd, size_t maxChars);

    // The next line (empty past the end of the file). Returns the errno of a
    // read error, else 0.
    int ReadLine(std::string& line);

private:
    int Fill();
    int Next(int& c);
    int Peek(int& c);
    int SkipToLineEnd();
    int SkipByteOrderMark();
    int AtLineEnd(int c, bool& ends);
    bool LineFeedFollows();

    int fd_;
    size_t maxChars_;
    size_t maxBytes_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
    bool atStart_ = true;
    // How the file ends its lines, known at the first LF or the first CR
    // that no LF follows.
    enum class LineEnds { Unknown, Lf, Cr } lineEnds_ = LineEnds::Unknown;
};

} // namespace tonolad

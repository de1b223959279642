#include "settings/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/errors.h"
#include "engine/number_texts.h"

namespace tonolad {
namespace {

constexpr size_t kLineCount = 18;
constexpr size_t kLineChars = 64;
// A code point takes at most 4 bytes; the cap also bounds a line made of stray
// continuation bytes, which count as no character at all.
constexpr size_t kLineBytes = kLineChars * 4;
// The window reads the phase from the first 8 characters of its field.
constexpr size_t kPhaseChars = 8;

[[noreturn]] void ThrowFileError(int err)
{
    throw Error(FileErrorMessage(err));
}

// A real read from text, stored into a double: out of range is an overflow
// rather than an infinity in the block.
double ToDouble(long double value)
{
    if (std::isnan(value))
        throw Error(kInvalidOperation);
    const double stored = static_cast<double>(value);
    if (std::isinf(stored))
        throw Error(kFloatOverflow);
    return stored;
}

bool FirstCharIs(const std::string& line, char c)
{
    return !line.empty() && line[0] == c;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int Get() const { return fd_; }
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

// Reads the lines of the settings file in bounded memory: a fixed buffer, and
// of each line at most 64 characters; the rest of a longer line is skipped.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line (empty past the end of the file). Returns the errno of a
    // read error, else 0.
    int ReadLine(std::string& line)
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
            if ((starts && chars == kLineChars) || line.size() == kLineBytes)
                return SkipToLineEnd();
            line.push_back(static_cast<char>(c));
            if (starts)
                ++chars;
        }
    }

private:
    int Fill()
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
    int Next(int& c)
    {
        if (const int err = Peek(c); err != 0)
            return err;
        if (c >= 0)
            ++pos_;
        return 0;
    }

    int Peek(int& c)
    {
        if (const int err = Fill(); err != 0)
            return err;
        c = pos_ < len_ ? static_cast<unsigned char>(buffer_[pos_]) : -1;
        return 0;
    }

    // Passes over the rest of an over-long line up to and with its LF; a CR
    // before that LF goes with it, a stray CR is dropped anyway.
    int SkipToLineEnd()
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
    // editors write one; line 1 would not read as a number with it.
    int SkipByteOrderMark()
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

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
    bool atStart_ = true;
};

// Applies one line to the controls and the block. A line either applies in
// full or throws before changing anything, so a bad line keeps its default.
// shown[i] records that a line put the selected kind's value into Edit4+i.
void ApplyLine(size_t number, const std::string& line, SettingsControls& c, ParameterBlock& b,
               bool shown[3])
{
    switch (number) {
    case 1:
        WholeInteger(line);
        c.Edit1 = line;
        break;
    case 2: {
        const int32_t n = LeadingInteger(line);
        c.Label4 = PlainInteger(n);
        c.UpDown4 = n;
        break;
    }
    case 3:
        b.Wave1 = WholeInteger(line);
        break;
    case 4:
        // Checked now, as lines 1 and 6 are: a phase the window could not read
        // would fail every application of the controls, the first one at
        // start-up included. The window reads its first 8 characters, so
        // those must be a whole integer as well (blanks before the digits
        // could push the digits out of them).
        WholeInteger(line);
        try {
            WholeInteger(CutChars(line, kPhaseChars));
        } catch (const Error&) {
            ThrowConvertError(line);
        }
        c.Edit3 = line;
        break;
    case 5:
        c.CheckBox1 = FirstCharIs(line, '1');
        break;
    case 6:
        WholeInteger(line);
        c.Edit2 = line;
        break;
    case 7: {
        const int32_t n = LeadingInteger(line);
        c.Label8 = PlainInteger(n);
        c.UpDown6 = n;
        break;
    }
    case 8:
        b.Wave2 = WholeInteger(line);
        break;
    case 9:
        c.CheckBox2 = FirstCharIs(line, '1');
        break;
    case 10: {
        const int32_t step = WholeInteger(line);
        b.FreqStep = step;
        c.Label5 = line;
        c.UpDown1 = step == 10 ? 1 : step == 100 ? 2 : step == 1000 ? 3 : 0;
        break;
    }
    case 11: {
        const int32_t step = WholeInteger(line);
        b.AmpStep = step;
        c.Label7 = line;
        c.UpDown5 = step == 10 ? 1 : 0;
        break;
    }
    case 12:
        b.AmpSweep = !FirstCharIs(line, '0');
        break;
    case 13:
        b.SweepFreqFrom = WholeInteger(line);
        if (!b.AmpSweep) {
            c.Edit4 = line;
            shown[0] = true;
        }
        break;
    case 14:
        b.SweepFreqTo = WholeInteger(line);
        if (!b.AmpSweep) {
            c.Edit5 = line;
            shown[1] = true;
        }
        break;
    case 15:
        b.SweepFreqStep = ToDouble(LeadingNumber(line));
        if (!b.AmpSweep) {
            c.Edit6 = TwoDecimals(b.SweepFreqStep);
            shown[2] = true;
        }
        break;
    case 16:
        b.SweepAmpFrom = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.Edit4 = TwoDecimals(b.SweepAmpFrom);
            shown[0] = true;
        }
        break;
    case 17:
        b.SweepAmpTo = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.Edit5 = TwoDecimals(b.SweepAmpTo);
            shown[1] = true;
        }
        break;
    case 18:
        b.SweepAmpStep = ToDouble(LeadingNumber(line));
        if (b.AmpSweep) {
            c.Edit6 = TwoDecimals(b.SweepAmpStep);
            shown[2] = true;
        }
        break;
    default:
        break;
    }
}

// A control's text as one line: its first 64 characters, a line break inside it
// turned into a blank so that the lines after it keep their places.
std::string ControlLine(const std::string& text)
{
    std::string line = CutChars(text, kLineChars);
    for (char& ch : line)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return line;
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Writes all of data; returns the errno of a failure, else 0.
int WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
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

// A save cut short by a crash or a power loss leaves its temporary file
// behind. Those of processes that no longer exist are removed after the next
// good save, so they do not pile up beside the settings; a save still running in
// another instance is left alone.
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

std::string FileErrorMessage(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return "File not found";
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(errnoValue);
    }
}

void DefaultSettings(SettingsControls& controls, ParameterBlock& block)
{
    controls.Edit1 = "1000";
    controls.Label4 = "50";
    controls.UpDown4 = 50;
    block.Wave1 = 1; // sine
    controls.Edit3 = "90";
    controls.CheckBox1 = true;
    controls.Edit2 = "440";
    controls.Label8 = "25";
    controls.UpDown6 = 25;
    block.Wave2 = 3; // triangle
    controls.CheckBox2 = true;
    block.FreqStep = 10;
    controls.Label5 = "10";
    controls.UpDown1 = 1;
    block.AmpStep = 1;
    controls.Label7 = "1";
    controls.UpDown5 = 0;
    block.AmpSweep = false;
    block.SweepFreqFrom = 20;
    block.SweepFreqTo = 20000;
    block.SweepFreqStep = 0.01;
    block.SweepAmpFrom = 0.0;
    block.SweepAmpTo = 100.0;
    block.SweepAmpStep = 1.0;
    controls.Edit4 = "20";
    controls.Edit5 = "20000";
    controls.Edit6 = " 0.01";
}

void CopySettingsValues(const ParameterBlock& from, ParameterBlock& to)
{
    to.Wave1 = from.Wave1;
    to.Wave2 = from.Wave2;
    to.FreqStep = from.FreqStep;
    to.AmpStep = from.AmpStep;
    to.AmpSweep = from.AmpSweep;
    to.SweepFreqFrom = from.SweepFreqFrom;
    to.SweepFreqTo = from.SweepFreqTo;
    to.SweepFreqStep = from.SweepFreqStep;
    to.SweepAmpFrom = from.SweepAmpFrom;
    to.SweepAmpTo = from.SweepAmpTo;
    to.SweepAmpStep = from.SweepAmpStep;
}

LoadOutcome LoadSettings(SettingsControls& controls, ParameterBlock& block, const std::string& path)
{
    DefaultSettings(controls, block);
    LoadOutcome outcome;

    // Non-blocking, so that a FIFO of that name cannot hang the start-up; it is
    // refused below like any other file that is not a regular one.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        if (errno != ENOENT)
            outcome.error = FileErrorMessage(errno);
        return outcome;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        outcome.error = FileErrorMessage(errno);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        // A directory, a device or a pipe: never a settings file, and a device
        // like /dev/zero would never end.
        outcome.error = FileErrorMessage(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
        return outcome;
    }
    outcome.fileRead = true;

    auto note = [&outcome](size_t number, const std::string& message) {
        if (!outcome.error) {
            outcome.error = message;
            outcome.errorLine = static_cast<int>(number);
        }
    };

    LineReader reader(file.Get());
    bool shown[3] = {false, false, false};
    std::string line;
    for (size_t number = 1; number <= kLineCount; ++number) {
        if (const int err = reader.ReadLine(line); err != 0) {
            note(number, FileErrorMessage(err));
            break;
        }
        try {
            ApplyLine(number, line, controls, block, shown);
        } catch (const Error& e) {
            note(number, e.what());
        }
    }
    file.Close();

    // Lines cut short by a read error in the amplitude kind would leave the
    // default frequency texts in the sweep fields; show the amplitude values.
    if (block.AmpSweep) {
        if (!shown[0])
            controls.Edit4 = TwoDecimals(block.SweepAmpFrom);
        if (!shown[1])
            controls.Edit5 = TwoDecimals(block.SweepAmpTo);
        if (!shown[2])
            controls.Edit6 = TwoDecimals(block.SweepAmpStep);
    }
    return outcome;
}

void SaveSettings(const SettingsControls& controls, ParameterBlock& block, const std::string& path)
{
    // Step 1: the sweep fields back into the selected kind, in field order.
    const std::string edit4 = CutChars(controls.Edit4, kLineChars);
    const std::string edit5 = CutChars(controls.Edit5, kLineChars);
    const std::string edit6 = CutChars(controls.Edit6, kLineChars);
    if (!block.AmpSweep) {
        block.SweepFreqFrom = WholeInteger(edit4);
        block.SweepFreqTo = WholeInteger(edit5);
        block.SweepFreqStep = ToDouble(LeadingNumber(edit6));
    } else {
        block.SweepAmpFrom = ToDouble(LeadingNumber(edit4));
        block.SweepAmpTo = ToDouble(LeadingNumber(edit5));
        block.SweepAmpStep = ToDouble(LeadingNumber(edit6));
    }

    // The whole text first: nothing that can fail is left for after the file exists.
    const std::string lines[kLineCount] = {
        ControlLine(controls.Edit1),          ControlLine(controls.Label4),
        PlainInteger(block.Wave1),            ControlLine(controls.Edit3),
        Flag(controls.CheckBox1),             ControlLine(controls.Edit2),
        ControlLine(controls.Label8),         PlainInteger(block.Wave2),
        Flag(controls.CheckBox2),             ControlLine(controls.Label5),
        ControlLine(controls.Label7),         Flag(block.AmpSweep),
        PlainInteger(block.SweepFreqFrom),    PlainInteger(block.SweepFreqTo),
        RealForm(block.SweepFreqStep),        RealForm(block.SweepAmpFrom),
        RealForm(block.SweepAmpTo),           RealForm(block.SweepAmpStep),
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }

    // A symlink is followed, so that the file it points to gets the new text.
    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    // The old file must be one we may write: a read-only file or a directory of
    // that name is refused here, as writing it in place would be. Its
    // permissions carry over to the new file.
    bool keepMode = false;
    mode_t mode = 0;
    {
        FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (probe.Get() >= 0) {
            struct stat info {};
            if (::fstat(probe.Get(), &info) != 0)
                ThrowFileError(errno);
            if (!S_ISREG(info.st_mode))
                ThrowFileError(EACCES);
            keepMode = true;
            mode = info.st_mode & 07777;
        } else if (errno != ENOENT) {
            ThrowFileError(errno);
        }
    }

    std::string temporary;
    FileDescriptor out(CreateTemporary(target, temporary));
    if (out.Get() < 0)
        ThrowFileError(errno);
    auto fail = [&](int err) {
        out.Close();
        ::unlink(temporary.c_str());
        ThrowFileError(err);
    };
    if (keepMode && ::fchmod(out.Get(), mode) != 0)
        fail(errno);
    if (const int err = WriteAll(out.Get(), text); err != 0)
        fail(err);
    if (::fsync(out.Get()) != 0)
        fail(errno);
    if (const int err = out.Close(); err != 0)
        fail(err);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail(errno);
    SyncDirectory(DirectoryOf(target));
    RemoveStaleTemporaries(target);
}

std::string RealForm(double value)
{
    if (!std::isfinite(value))
        throw Error(kInvalidOperation);
    if (value == 0.0)
        return " 0.00000000000000E+0000";

    // The exact decimal expansion: a double has at most 767 significant digits,
    // so 800 decimals leave nothing for to_chars to round. to_chars ignores the
    // locale, so the point is always ".".
    char buffer[1024];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 800);
    const std::string exact(buffer, result.ptr);
    const size_t e = exact.find('e');
    std::string digits = exact.substr(0, 1) + exact.substr(2, e - 2); // without the point
    int exponent = std::stoi(exact.substr(e + 1));

    std::string kept = digits.substr(0, 15);
    if (digits[15] >= '5' && IncrementDecimalDigits(kept)) {
        // 9.99…95 and up: all nines carried over into a new leading 1.
        kept = "1" + std::string(14, '0');
        ++exponent;
    }

    std::string exponentDigits = std::to_string(std::abs(exponent));
    exponentDigits.insert(0, 4 - exponentDigits.size(), '0');
    std::string form;
    form += value < 0 ? '-' : ' ';
    form += kept[0];
    form += '.';
    form += kept.substr(1);
    form += 'E';
    form += exponent < 0 ? '-' : '+';
    form += exponentDigits;
    return form;
}

} // namespace tonolad

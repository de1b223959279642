/*
 * Checks the settings file for parts that cannot be read, and saves a copy of the original before
 * anything overwrites it. A check compares the file with what was last seen; on new content with
 * problems it copies the file aside, replaces it with the readable part and queues a report for
 * the window. If no copy can be made, writing is barred until a later check finds the file
 * changed. One mutex guards the state shared by the check, the write permission and the report
 * queue, so callers should check before they ask whether they may write.
 */
#include "userfiles/conf_file_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "conf_file_reading.h"
#include "userfiles/remembered_device.h"

namespace tonolad::userfiles {

namespace {

struct State {
    QString path;                  // the file last looked at
    std::optional<QByteArray> seen; // its content then (nothing: there was none)
    // Tells the first check from a later one that finds no file, since both would have an empty
    // seen.
    bool looked = false;
    // Set when the file has problems and no copy of it exists; writing then would lose the user's
    // only original.
    bool handsOff = false;
    QStringList reports;
};

std::mutex mutex;
State state;

std::string Errno(int err)
{
    return std::strerror(err);
}

// Writes bytes to a new file (never one that exists) and syncs it; 0 or the errno.
int WriteNewFile(const QByteArray& path, const QByteArray& bytes, bool exclusive)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0600);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    int err = 0;
    // write() may take only part of the bytes, so the loop goes on from done; an interrupted call
    // is simply repeated.
    while (done < bytes.size() && err == 0) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += n;
    }
    // Synced before the caller renames it, so that the new name cannot come to stand for content
    // that never reached the disk.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(path.constData());
    return err;
}

// The copy of the file as it was, beside it, named for the moment: a second
// one within the same second gets a number.
std::optional<QString> CopyAside(const QString& path, const QByteArray& bytes, std::string& why)
{
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The names run from the bare stem through "-2" up to "-99". Only a name already taken leads
    // to the next one; another error, such as a full disk, would meet every name alike.
    for (int n = 1; n < 100; ++n) {
        const QString copy = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const int err = WriteNewFile(QFile::encodeName(copy), bytes, true);
        if (err == 0)
            return copy;
        if (err != EEXIST) {
            why = Errno(err);
            return std::nullopt;
        }
    }
    why = Errno(EEXIST);
    return std::nullopt;
}

// The file replaced by what could be read, through a temporary beside it, so a
// crash leaves the one or the other whole.
bool Replace(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // In the same directory as the target, because rename() is atomic only within one file system.
    const QByteArray temporary = target + ".tmp-" + QByteArray::number(::getpid());
    if (WriteNewFile(temporary, bytes, false) != 0)
        return false;
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// Words the first problem in full and counts the rest: three problems give the first and "; 2
// more". The English line goes to standard error at once, the Russian one waits in state.reports.
// Needs at least one problem, and the mutex held by the caller.
void Report(const QString& path, const ConfReading& reading, const std::optional<QString>& copy, bool replaced,
            const std::string& why)
{
    const ConfProblem& first = reading.problems.front();
    const size_t more = reading.problems.size() - 1;
    const QString shown = QDir::toNativeSeparators(path);
    std::string what = first.line > 0 ? "line " + std::to_string(first.line) + ": " + first.english : first.english;
    QString russian = first.line > 0 ? QStringLiteral("строка %1: %2").arg(first.line).arg(first.russian) : first.russian;
    if (more > 0) {
        what += "; " + std::to_string(more) + " more";
        russian += QStringLiteral("; и ещё %1").arg(more);
    }
    std::string line = "tonolad: " + shown.toStdString() + " cannot be read whole (" + what + "); ";
    QString box = QStringLiteral("Файл %1 не читается целиком (%2).\n").arg(shown, russian);
    if (copy) {
        line += "the file as it was is kept in " + QDir::toNativeSeparators(*copy).toStdString() +
                (replaced ? ", and it now holds what could be read\n" : "\n");
        box += QStringLiteral("Файл в прежнем виде сохранён как %1").arg(QDir::toNativeSeparators(*copy)) +
               (replaced ? QStringLiteral(", а в нём оставлено то, что удалось прочитать.") : QStringLiteral("."));
    } else {
        line += "no copy of it could be made (" + why + "), so the program leaves it as it is and does not write it\n";
        box += QStringLiteral("Сохранить его копию не удалось (%1): программа оставит файл как есть и не будет в него записывать.")
                   .arg(QString::fromStdString(why));
    }
    std::fputs(line.c_str(), stderr);
    state.reports.append(box);
}

} // namespace

void CheckConfFile()
{
    const std::lock_guard<std::mutex> lock(mutex);
    const QString path = RememberedDeviceFile();
    QFile file(path);
    std::optional<QByteArray> bytes;
    std::string readError;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            readError = file.errorString().toStdString();
    } else if (file.exists()) {
        readError = file.errorString().toStdString();
        // Empty bytes rather than none: the file exists, and must not pass for a missing one
        // below.
        bytes = QByteArray();
    }
    // Unchanged content is neither copied nor reported a second time, however often the check
    // runs.
    if (state.looked && state.path == path && state.seen == bytes)
        return;
    state.looked = true;
    state.path = path;
    state.seen = bytes;
    // A new path or new content is judged afresh, so a file repaired by hand can be written again.
    state.handsOff = false;
    if (!bytes)
        return;

    ConfReading reading;
    if (!readError.empty())
        reading.problems.push_back({0, "it does not open: " + readError,
                                    QStringLiteral("не открывается: %1").arg(QString::fromStdString(readError))});
    else
        reading = ReadConfWhole(*bytes);
    if (reading.problems.empty())
        return;
    std::string why = readError;
    // A file that failed to read is not copied, as its bytes are missing or incomplete; that
    // leaves handsOff set.
    const std::optional<QString> copy = readError.empty() ? CopyAside(path, *bytes, why) : std::nullopt;
    state.handsOff = !copy;
    // If the replacement fails the copy still exists, so writing stays allowed.
    const bool replaced = copy && Replace(path, reading.readable);
    // The program's own rewrite is recorded as seen, or the next check would take it for a change.
    if (replaced)
        state.seen = reading.readable;
    Report(path, reading, copy, replaced, why);
}

bool ConfFileMayBeWritten()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return !state.handsOff;
}

// Hands over the waiting reports and empties the queue, so each is given out once.
QStringList TakeConfFileReports()
{
    const std::lock_guard<std::mutex> lock(mutex);
    QStringList reports;
    reports.swap(state.reports);
    return reports;
}

} // namespace tonolad::userfiles

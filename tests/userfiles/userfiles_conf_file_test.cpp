// tonolad.conf that cannot be read whole: told once (a line on standard
// error, and the text of the window's box), kept as it was in a copy beside
// it, and replaced by what could be read, which later saves keep; a file that
// reads whole is left byte for byte and not told.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "userfiles/calibration.h"
#include "userfiles/conf_file_check.h"
#include "userfiles/remembered_device.h"

using namespace tonolad;

namespace {

// A missing or unopenable file and an empty one both come back as an empty array; callers that
// must tell them apart need another check.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder first, since init() removes it before each row and QFile does not create
// folders. False also when fewer bytes than given were taken.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What standard error got while `body` ran.
template <class Body>
QByteArray Stderr(Body body)
{
    // Swaps descriptor 2 itself, not the stream, so text is caught whichever way it is written to
    // standard error.
    QTemporaryFile capture;
    if (!capture.open())
        return "no capture";
    // Sends out what was buffered before the swap, or it would land in the capture and count as
    // told by `body`.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    body();
    // Must come before descriptor 2 is put back: text still buffered would otherwise go to the
    // real standard error and be missed.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Read through a second handle by name, because the duplicated descriptor shares its offset
    // with `capture`, which now stands at the end. The file goes when `capture` does.
    return ReadAll(capture.fileName());
}

// The copies set aside in the folder.
QStringList Copies(const QString& folder)
{
    // Sorted by name, so two calls can be compared as lists. A folder that does not exist gives an
    // empty list.
    return QDir(folder).entryList({QStringLiteral("tonolad.conf.unreadable-*")}, QDir::Files, QDir::Name);
}

// The same device names are calibrated in every case: one with the
// characters QSettings escapes.
const std::string kCard = "plughw:CARD=PCH,DEV=0";
// Encoded twice: the program's key has ':' as %3A, and QSettings then escapes that '%' as %25,
// which gives %253A.
const QByteArray kCardKey = "plughw%253ACARD%253DPCH%252CDEV%253D0"; // as QSettings writes the program's key

} // namespace

class ConfFileTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every data row, so no row sees the file or the copies of the one
    // before.
    void init()
    {
        QVERIFY(dir_.isValid());
        // Points the configuration folder at the temporary one, so the user's own tonolad.conf is
        // neither read nor replaced.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
        folder_ = dir_.filePath(QStringLiteral("tonolad"));
        file_ = folder_ + QStringLiteral("/tonolad.conf");
        QDir(folder_).removeRecursively();
    }

    void unreadableFileIsToldOnceAndKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("told");     // the first problem, as standard error names it
        QTest::addColumn<QString>("device");   // the remembered device read then, "" for none
        QTest::addColumn<double>("defaultVrms"); // the calibration of "default" read then, 0 for none
        const QByteArray sound = "[sound]\ndevice=pulse\n";
        const QByteArray calibration = "[calibration]\ndefault=1.228\n" + kCardKey + "=0.5\n";
        QByteArray utf16;
        // Little-endian UTF-16 of plain ASCII: each byte followed by a zero byte. The row puts the
        // FF FE mark in front.
        for (const char c : sound + calibration)
            utf16 += QByteArray(1, c) + '\0';
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE" + utf16) << "(UTF-16 text, not UTF-8)" << "" << 0.0;
        QTest::newRow("Latin-1 in a value") << "[sound]\ndevice=caf\xE9\n" + calibration << "(line 2: bytes that are not UTF-8)" << "" << 1.228;
        // The length is given because a plain C string would end at the NUL: 8 bytes of header
        // line and 14 of the device line make 22.
        QTest::newRow("a NUL in a value") << QByteArray("[sound]\ndevice=pu\0lse\n", 22) + calibration << "(line 2: a NUL byte)" << "" << 1.228;
        QTest::newRow("a line without =") << sound + "noequals\n" + calibration << "(line 3: no key=value)" << "pulse" << 1.228;
        QTest::newRow("a comment") << "; my card\n" + sound + calibration << "(line 1: a comment, which a save would not keep)" << "pulse" << 1.228;
        // Only the first problem is spelled out; the others are counted, here "1 more".
        QTest::newRow("an unclosed group header") << "[sound\ndevice=pulse\n" + calibration << "(line 1: a group header that is not [name]; 1 more)" << "" << 1.228;
        QTest::newRow("a % that is no escape in a key") << sound + "[calibration]\ndefault=1.228\nplughw%3=0.5\n" << "(line 5: a % in the key that is no %XX escape)" << "pulse" << 1.228;
        // The bad key stands before "default", so 1.228 shows that reading goes on after a refused
        // line.
        QTest::newRow("a %U escape in a key") << sound + "[calibration]\n%U0436=0.5\ndefault=1.228\n" << "(line 4: a % in the key that is no %XX escape)" << "pulse" << 1.228;
        QTest::newRow("a bad escape in a value") << "[sound]\ndevice=pu\\qlse\n" + calibration << "(line 2: a \\ in the value that is no escape)" << "" << 1.228;
        // QSettings would take every line after it into the device's name.
        QTest::newRow("an unclosed quote") << "[sound]\ndevice=\"pulse\n" + calibration << "(line 2: a quote that is not closed)" << "" << 1.228;
        QTest::newRow("a ; that cuts a value") << "[sound]\ndevice=pulse ; the USB card\n" + calibration << "(line 2: a ; outside quotes, which cuts the value)" << "" << 1.228;
        // The earlier line is the one told, but the later value counts: 1.228, not 1.0.
        QTest::newRow("a key given twice") << sound + "[calibration]\ndefault=1.0\ndefault=1.228\n" << "(line 4: the key is given again on line 5)" << "pulse" << 1.228;
        QTest::newRow("a calibration that is no number") << sound + "[calibration]\ndefault=abc\n" + kCardKey + "=0.5\n" << "(line 4: a calibration that is no voltage above 0)" << "pulse" << 0.0;
        QTest::newRow("a calibration of 0 V") << sound + "[calibration]\ndefault=0\n" << "(line 4: a calibration that is no voltage above 0)" << "pulse" << 0.0;
        // QSettings splits an unquoted value at commas. The first element is not taken in its
        // place, so no calibration is left.
        QTest::newRow("a calibration as a list") << sound + "[calibration]\ndefault=1.228, 2\n" << "(line 4: a calibration that is no voltage above 0)" << "pulse" << 0.0;
        // The unquoted comma makes two strings of the name. The same name in quotes is accepted in
        // the other table.
        QTest::newRow("a device that is a list") << "[sound]\ndevice=plughw:CARD=PCH,DEV=0\n" + calibration << "(line 2: the device is not one name)" << "" << 1.228;
        QTest::newRow("a calibration key that names no device") << sound + calibration + "plughw:1=0.5\n" << "(line 6: a calibration key that names no device)" << "pulse" << 1.228;
        // The text must match exactly: two blanks, a capital S or a leading zero are refused,
        // while "s24 96000" passes in the other table.
        for (const char* kept : {"s20 96000", "s24 50000", "s24", "s24 96000 1", "s24  96000", "S24 96000", "s24 096000"})
            QTest::newRow(qPrintable(QStringLiteral("a stream format «%1»").arg(kept)))
                << sound + "[stream_format]\ndefault=" + kept + "\n" + calibration
                << "(line 4: a stream format that is no format and rate the program plays)" << "pulse" << 1.228;
        QTest::newRow("a stream format key that names no device") << sound + "[stream_format]\nplughw:1=s24 96000\n" + calibration << "(line 4: a stream format key that names no device)" << "pulse" << 1.228;
    }

    void unreadableFileIsToldOnceAndKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, told);
        QFETCH(QString, device);
        QFETCH(double, defaultVrms);
        QVERIFY(WriteAll(file_, bytes));

        std::optional<std::string> remembered;
        std::optional<double> vrms;
        // Two different readers run in one capture, so the exact comparison below fails if the
        // second one tells the problem again.
        const QByteArray first = Stderr([&] {
            remembered = userfiles::RememberedOutputDevice();
            vrms = userfiles::KeptCalibration("default");
        });
        const QStringList copies = Copies(folder_);
        QCOMPARE(copies.size(), 1);
        const QString copy = folder_ + QLatin1Char('/') + copies.first();
        QCOMPARE(ReadAll(copy), bytes); // nothing lost
        QCOMPARE(QString::fromUtf8(first), QStringLiteral("tonolad: %1 cannot be read whole %2; the file as it was is kept in %3, and it now holds what could be read\n").arg(file_, told, copy));
        // Taking the reports also clears them, which the empty list at the end relies on, as does
        // the next row.
        const QStringList boxes = userfiles::TakeConfFileReports();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Файл %1 не читается целиком (").arg(file_)), qPrintable(boxes.first()));
        QVERIFY2(boxes.first().endsWith(QStringLiteral(").\nФайл в прежнем виде сохранён как %1, а в нём оставлено то, что удалось прочитать.").arg(copy)), qPrintable(boxes.first()));
        QCOMPARE(QString::fromStdString(remembered.value_or("")), device);
        QCOMPARE(vrms.value_or(0.0), defaultVrms);

        // Told once: what stands in the file now reads whole, and a save keeps it.
        const QByteArray later = Stderr([&] {
            // 0.75 differs from the 0.5 some rows hold for this card, so reading it back proves
            // the save. A check that fails in here leaves only the lambda, and standard error is
            // still restored.
            QVERIFY(userfiles::KeepCalibration(kCard, 0.75));
            QCOMPARE(QString::fromStdString(userfiles::RememberedOutputDevice().value_or("")), device);
            QCOMPARE(userfiles::KeptCalibration("default").value_or(0.0), defaultVrms);
            QCOMPARE(userfiles::KeptCalibration(kCard), std::optional<double>(0.75));
        });
        QCOMPARE(later, QByteArray());
        QVERIFY(userfiles::TakeConfFileReports().isEmpty());
        // The same list as before: the save set no second copy aside.
        QCOMPARE(Copies(folder_), copies);
    }

    // What the program writes, and what a hand may change in it and QSettings
    // still reads as written: left as it is, nothing told.
    void fileThatReadsWholeIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("as the program writes it")
            << "[calibration]\ndefault=1.228\n" + kCardKey + "=0.5\n\n[sound]\ndevice=\"plughw:CARD=PCH,DEV=0\"\n\n"
               "[stream_format]\ndefault=s24 96000\n" + kCardKey + "=f32 44100\n";
        QTest::newRow("blanks, CR LF, a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[sound]\r\n  device = pulse  \r\n\r\n[ calibration ]\r\ndefault = 1.228\r\n");
        QTest::newRow("CR line ends") << QByteArray("[sound]\rdevice=pipewire\r[calibration]\rdefault=2\r");
        // Lists, and a ; or comma inside quotes, are no problem here, unlike the bare ones in the
        // device and calibration rows above.
        QTest::newRow("other groups and keys, escapes, quotes, lists")
            << QByteArray("[General]\nwindow=1\n[other]\nlist=a, b\nquoted=\"a;b, c\"\nescaped=a\\tb\\x41\\\\\nsub\\key=1\n[sound]\ndevice=default\n");
        QTest::newRow("empty") << QByteArray();
    }

    void fileThatReadsWholeIsLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(WriteAll(file_, bytes));
        // The values read do not matter here; the calls are made so that the file gets looked at.
        const QByteArray told = Stderr([&] {
            userfiles::RememberedOutputDevice();
            userfiles::KeptCalibration("default");
            userfiles::KeptCalibration(kCard);
        });
        QCOMPARE(told, QByteArray());
        QVERIFY(userfiles::TakeConfFileReports().isEmpty());
        QVERIFY(Copies(folder_).isEmpty());
        // Compared as bytes, so even a rewrite with equal values, such as changed line ends or a
        // dropped byte-order mark, would fail.
        QCOMPARE(ReadAll(file_), bytes);
    }

private:
    // One folder for the whole run, so XDG_CONFIG_HOME gets the same value at each init(); it is
    // removed with the test object.
    QTemporaryDir dir_;
    QString folder_;
    QString file_;
};

// Runs on QCoreApplication, so no display is needed: the text for the window's box is fetched as
// strings.
QTEST_GUILESS_MAIN(ConfFileTest)
#include "userfiles_conf_file_test.moc"

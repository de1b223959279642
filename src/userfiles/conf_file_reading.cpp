/*
 * Finds which lines of an INI file QSettings would read unchanged, and gives reasons for those it
 * would not. ReadConfWhole first judges the lines by their syntax, following the current group,
 * then CheckProgramValues has QSettings read the passed lines from a temporary file and judges the
 * decoded values. Both steps write to one list of verdicts, an optional Reason per line, where an
 * empty entry means nothing was found so far. Repeated keys are settled between the two steps.
 */
#include "conf_file_reading.h"

#include <QSettings>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "engine/stream_format.h"

namespace tonolad::userfiles {

namespace {

struct Reason {
    const char* english;
    const char* russian;
};

const Reason kUtf16{"UTF-16 text, not UTF-8", "текст в UTF-16, а не в UTF-8"};
const Reason kNotUtf8{"bytes that are not UTF-8", "байты не в UTF-8"};
const Reason kNul{"a NUL byte", "нулевой байт"};
const Reason kComment{"a comment, which a save would not keep", "комментарий, который запись файла не сохранит"};
const Reason kBadGroup{"a group header that is not [name]", "заголовок группы не вида [имя]"};
const Reason kUnderBadGroup{"a key under a bad group header", "ключ под неверным заголовком группы"};
const Reason kNoEquals{"no key=value", "нет «ключ=значение»"};
const Reason kEmptyKey{"an empty key", "пустой ключ"};
const Reason kBadKeyEscape{"a % in the key that is no %XX escape", "«%» в ключе не образует %XX"};
const Reason kBadValueEscape{"a \\ in the value that is no escape", "«\\» в значении не образует escape-последовательность"};
const Reason kUnclosedQuote{"a quote that is not closed", "незакрытая кавычка"};
const Reason kSemicolon{"a ; outside quotes, which cuts the value", "«;» вне кавычек обрезает значение"};
const Reason kBadDevice{"the device is not one name", "устройство задано не одним именем"};
const Reason kBadCalibration{"a calibration that is no voltage above 0", "калибровка — не напряжение больше 0"};
const Reason kCalibrationKey{"a calibration key that names no device", "ключ калибровки не называет устройство"};
const Reason kBadStreamFormat{"a stream format that is no format and rate the program plays",
                              "формат вывода — не формат и частота, которые играет программа"};
const Reason kStreamFormatKey{"a stream format key that names no device", "ключ формата вывода не называет устройство"};
const Reason kFormatError{"a format error", "ошибка формата"};

ConfProblem Problem(int line, const Reason& reason)
{
    return {line, reason.english, QString::fromUtf8(reason.russian)};
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes off only spaces and tabs, unlike QByteArray::trimmed(), so other control bytes stay in the
// line. Text that is all blanks comes back empty.
QByteArray Trimmed(QByteArray text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && Blank(text[from]))
        ++from;
    while (to > from && Blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A group or key as QSettings names it: "%XX" a character, "\" the "/" of a
// subgroup; nothing when an escape is one it would misread ("%" without two
// hex digits, "%00", which ends the name, or "%U...", which it drops).
std::optional<QString> UnescapedName(const QByteArray& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%2" the "%" is at 1 and 1 + 2 reaches the
            // size 3, so the name is refused.
            if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
                return std::nullopt;
            // "%E9" gives the byte 0xE9, appended below as the two UTF-8 bytes of U+00E9, so the
            // final fromUtf8 reads escapes and plain text alike.
            const char decoded = static_cast<char>(QByteArray::fromHex(text.mid(i + 1, 2))[0]);
            if (decoded == 0)
                return std::nullopt;
            // One Latin-1 character, as QSettings takes it.
            bytes += QString(QChar(static_cast<unsigned char>(decoded))).toUtf8();
            i += 2;
        } else {
            bytes += c == '\\' ? '/' : c;
        }
    }
    return QString::fromUtf8(bytes);
}

// Whether a value is read as it stands: its escapes are ones QSettings knows,
// its quotes are closed, and no ";" outside them cuts it.
std::optional<Reason> ValueProblem(const QByteArray& value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            return kSemicolon;
        } else if (c == '\\') {
            if (i + 1 >= value.size())
                return kBadValueEscape; // a line continued on the next
            const char e = value[i + 1];
            // strchr also matches the string's own terminator, so a NUL after the backslash passes
            // here; the caller has by then marked such a line kNul. Skipping the escaped character
            // keeps \" from toggling the quotes.
            if (std::strchr("abfnrtv\"?'\\", e) != nullptr || (e >= '0' && e <= '7')) {
                ++i;
            } else if (e == 'x' && i + 2 < value.size() && IsHex(value[i + 2])) {
                // Steps over the "x" and its first hex digit; further digits pass as ordinary
                // characters.
                i += 2;
            } else {
                return kBadValueEscape;
            }
        }
    }
    // Known only at the end: in "a;b with no closing quote the ; counts as quoted, and the line is
    // reported for the quote instead.
    if (quoted)
        return kUnclosedQuote;
    return std::nullopt;
}

bool IsUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion to QString does the decoding, so hasError() means nothing
    // without this otherwise unread variable.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The file's lines, at LF, CR LF or CR as QSettings ends them.
std::vector<QByteArray> Lines(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        lines.push_back(bytes.mid(start, i - start));
        // CR LF is one line end; counted as two it would add an empty line and shift the line
        // numbers reported after it.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line without a line end; "a\n" gives one line, not a second empty one.
    if (start < bytes.size())
        lines.push_back(bytes.mid(start));
    return lines;
}

// A key under a group of devices names one as the program writes it: the
// device's name percent-encoded.
bool NamesADevice(const QString& key)
{
    const QByteArray encoded = key.toLatin1();
    // The first comparison lets only ASCII through, since toLatin1 and toUtf8 differ otherwise.
    // The second accepts only the exact spelling toPercentEncoding gives: "hw%3A0" returns
    // unchanged, while "hw%3a0" comes back with a capital A and is refused.
    return encoded == key.toUtf8() && QByteArray::fromPercentEncoding(encoded).toPercentEncoding() == encoded;
}

// A line that holds a key: its number and its full name ("group/key").
struct KeyLine {
    // Zero-based, the position in the lines and verdicts; the number reported is one more.
    size_t index;
    QString name;
};

// The values the program reads, as QSettings reads the lines that passed:
// the device is one name, a calibration a voltage above 0 under a key that
// names a device as the program writes it.
void CheckProgramValues(const QByteArray& readable, const std::map<QString, size_t>& lineOfKey,
                        std::vector<std::optional<Reason>>& verdicts)
{
    QTemporaryFile file;
    // QSettings opens the file by name, so the bytes must be flushed first. If the temporary file
    // fails, no value is judged and the verdicts stay as they were.
    if (!file.open() || file.write(readable) != readable.size() || !file.flush())
        return;
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    for (const QString& key : settings.allKeys()) {
        const auto line = lineOfKey.find(key);
        if (line == lineOfKey.end())
            continue;
        const QVariant value = settings.value(key);
        if (key == QStringLiteral("sound/device")) {
            // An unquoted comma makes QSettings return a list: hw:0,0 is two strings, so the name
            // stays empty and is refused, while "hw:0,0" in quotes is one name.
            const QString name = value.typeId() == QMetaType::QString ? value.toString() : QString();
            // The escapes are decoded by now, so a \n that passed ValueProblem shows up here as
            // the character 0x0A.
            const bool control = std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
            if (name.isEmpty() || control)
                verdicts[line->second] = kBadDevice;
        } else if (key.startsWith(QStringLiteral("stream_format/"))) {
            if (!NamesADevice(key.mid(14))) {
                verdicts[line->second] = kStreamFormatKey;
                continue;
            }
            // "s24 96000", as the program writes it.
            const QStringList parts = value.typeId() == QMetaType::QString
                                          ? value.toString().split(QLatin1Char(' '))
                                          : QStringList();
            bool ok = false;
            // The rate must equal its own number written back, which refuses "+48000" and
            // "048000". Two spaces between the parts make three parts and fail too. The order
            // matters: toInt sets ok before ok is tested.
            if (parts.size() != 2 || !FormatNamed(parts[0].toStdString()) ||
                parts[1] != QString::number(parts[1].toInt(&ok)) || !ok || !IsStreamRate(parts[1].toInt()))
                verdicts[line->second] = kBadStreamFormat;
        } else if (key.startsWith(QStringLiteral("calibration/"))) {
            if (!NamesADevice(key.mid(12))) {
                verdicts[line->second] = kCalibrationKey;
                continue;
            }
            bool ok = false;
            const double vrms = value.typeId() == QMetaType::QString ? value.toString().toDouble(&ok) : 0.0;
            // Written as negated comparisons so that NaN fails as well; infinity fails the upper
            // bound. A decimal comma makes the value a list, which leaves ok false.
            if (!ok || !(vrms > 0.0) || !(vrms < 1e6))
                verdicts[line->second] = kBadCalibration;
        }
    }
}

} // namespace

ConfReading ReadConfWhole(const QByteArray& bytes)
{
    ConfReading reading;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        reading.problems.push_back(Problem(0, kUtf16));
        return reading;
    }
    // Left in place, the byte order mark would become part of the first line, and a header there
    // would not start with "[".
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const std::vector<QByteArray> lines = Lines(text);

    // Each line's verdict, the group it lies in, the keys it names.
    std::vector<std::optional<Reason>> verdicts(lines.size());
    // Stays true when CheckProgramValues later rejects the value, so it is tested together with
    // the verdict.
    std::vector<bool> isKey(lines.size(), false);
    std::map<QString, size_t> lineOfKey; // the last line of each key: the one QSettings keeps
    std::vector<KeyLine> keyLines;
    // An empty name means no group; no value at all means the last header was bad.
    std::optional<QString> group = QString();
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArray line = Trimmed(lines[i]);
        // NUL is valid UTF-8, so it needs its own test. The value_or calls below keep whichever
        // verdict came first.
        if (line.contains('\0')) {
            verdicts[i] = kNul;
        } else if (!IsUtf8(line)) {
            verdicts[i] = kNotUtf8;
        }
        if (line.isEmpty())
            continue;
        if (line[0] == ';' || line[0] == '#') {
            verdicts[i] = verdicts[i].value_or(kComment);
            continue;
        }
        if (line[0] == '[') {
            const std::optional<QString> name = line.endsWith(']') ? UnescapedName(Trimmed(line.mid(1, line.size() - 2))) : std::nullopt;
            // The closing bracket must be the only one: "[a]b]" has its first at 2, not at 4.
            if (!name || name->isEmpty() || line.indexOf(']') != line.size() - 1) {
                verdicts[i] = verdicts[i].value_or(kBadGroup);
                // Keeps the keys below from being counted to the group before.
                group.reset();
            } else {
                // QSettings names the keys under [General] without a group prefix, so they share
                // names with keys above the first header.
                group = *name == QStringLiteral("General") ? QString() : *name;
            }
            continue;
        }
        // The first "=" divides the line, so a=b=c is the key a with the value b=c.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            verdicts[i] = verdicts[i].value_or(kNoEquals);
            continue;
        }
        const QByteArray keyText = Trimmed(line.left(equals));
        const std::optional<QString> key = UnescapedName(keyText);
        // The first test that fails names the line: under a bad header even a faulty value is
        // reported as kUnderBadGroup.
        if (!group)
            verdicts[i] = verdicts[i].value_or(kUnderBadGroup);
        else if (keyText.isEmpty())
            verdicts[i] = verdicts[i].value_or(kEmptyKey);
        else if (!key)
            verdicts[i] = verdicts[i].value_or(kBadKeyEscape);
        else if (const std::optional<Reason> value = ValueProblem(Trimmed(line.mid(equals + 1))))
            verdicts[i] = verdicts[i].value_or(*value);
        if (verdicts[i] || !group || !key)
            continue;
        isKey[i] = true;
        // Builds the name as allKeys() spells it, "sound/device" for device under [sound], so that
        // CheckProgramValues can find the line.
        const QString name = group->isEmpty() ? *key : *group + QLatin1Char('/') + *key;
        keyLines.push_back({i, name});
        lineOfKey[name] = i;
    }

    // A key given twice: QSettings keeps the last, the earlier one is lost.
    std::vector<std::optional<size_t>> givenAgainOn(lines.size());
    // With a key at indexes 3, 5 and 9, both 3 and 5 point to 9. This is settled before the values
    // are judged, so if 9 is then rejected, the earlier ones do not return in its place.
    for (const KeyLine& k : keyLines)
        if (lineOfKey[k.name] != k.index)
            givenAgainOn[k.index] = lineOfKey[k.name];

    // Captures by reference and is called twice: first to feed CheckProgramValues, then again to
    // leave out the lines that call rejected.
    const auto readable = [&] {
        QByteArray out;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QByteArray line = Trimmed(lines[i]);
            const bool header = !line.isEmpty() && line[0] == '[' && !verdicts[i];
            if (header || (isKey[i] && !verdicts[i] && !givenAgainOn[i]))
                out += line + '\n';
        }
        return out;
    };
    CheckProgramValues(readable(), lineOfKey, verdicts);
    reading.readable = readable();

    for (size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        if (verdicts[i]) {
            reading.problems.push_back(Problem(number, *verdicts[i]));
        } else if (givenAgainOn[i]) {
            const int again = static_cast<int>(*givenAgainOn[i]) + 1;
            reading.problems.push_back({number, "the key is given again on line " + std::to_string(again),
                                        QStringLiteral("ключ повторён в строке %1").arg(again)});
        }
    }

    // What QSettings itself finds wrong, should anything pass the lines.
    if (reading.problems.empty()) {
        // Reads the bytes as they were given, not just the passed lines. A format error comes
        // without a line, hence the 0.
        QTemporaryFile file;
        if (file.open() && file.write(bytes) == bytes.size() && file.flush()) {
            const QSettings settings(file.fileName(), QSettings::IniFormat);
            if (settings.status() == QSettings::FormatError)
                reading.problems.push_back(Problem(0, kFormatError));
        }
    }
    return reading;
}

} // namespace tonolad::userfiles

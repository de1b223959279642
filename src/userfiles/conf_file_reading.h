#pragma once
// What of tonolad.conf the program can read whole. QSettings reads an INI file
// leniently and says nothing of what it dropped or changed on the way: bytes
// that are not UTF-8 cut a value, a line without "=" or a comment goes, a bad
// escape loses a character, an unclosed quote swallows the lines after it, the
// first of two equal keys goes, and the next save writes only what it kept.
// The lines are looked at here one by one, as the program itself writes them,
// and so are the values the program reads (the device, the calibrations).
#include <QByteArray>
#include <QString>
#include <vector>

namespace tonolad::userfiles {

// One thing that cannot be read, in both the languages it is told in.
struct ConfProblem {
    int line = 0; // 1-based; 0 for the file as a whole
    std::string english;
    QString russian;
};

struct ConfReading {
    std::vector<ConfProblem> problems; // in the order of the file; none when it reads whole
    QByteArray readable;               // the lines that read whole, to stand in for the file
};

ConfReading ReadConfWhole(const QByteArray& bytes);

} // namespace tonolad::userfiles

// Draws the window's pictures pixel by pixel, so they can be made again exactly.
// Build and run with assets/make_pictures.sh; it writes into the folder given as
// its argument (default: the current directory).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

const QRgb kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kGrey = 0xFF808080, kGreen = 0xFF008000,
           kMaroon = 0xFF800000, kBrightGreen = 0xFF00FF00, kOlive = 0xFF808000, kSteelBlue = 0xFF0080C0,
           kBlue = 0xFF0000FF, kTeal = 0xFF008080, kRed = 0xFFFF0000, kYellow = 0xFFFFFF00, kNavy = 0xFF000080;

QImage Blank(int w, int h, QRgb background)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

void Put(QImage& image, int x, int y, QRgb colour)
{
    if (image.valid(x, y)) image.setPixel(x, y, colour);
}

// A straight run of pixels from (x0, y0) to (x1, y1): horizontal, vertical or at 45 degrees.
void Line(QImage& image, int x0, int y0, int x1, int y1, QRgb colour)
{
    const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    for (int x = x0, y = y0;; x += dx, y += dy) {
        Put(image, x, y, colour);
        if (x == x1 && y == y1) break;
    }
}

// One pixel per column, rows given left to right from column `first`.
void Columns(QImage& image, int first, std::initializer_list<int> rows, QRgb colour)
{
    int x = first;
    for (int row : rows) Put(image, x++, row, colour);
}

QImage Sine()
{
    QImage image = Blank(16, 16, kWhite);
    // Up to the crest on row 5, through the middle, down to the trough on row 10, up to (14, 8).
    Columns(image, 1, {7, 6, 5, 5, 5, 6, 7, 8, 9, 10, 10, 10, 9, 8}, kBlack);
    return image;
}

QImage Square()
{
    QImage image = Blank(16, 16, kWhite);
    for (int x : {1, 7, 13}) Line(image, x, 4, x, 11, kBlack);
    Line(image, 1, 4, 7, 4, kBlack);
    Line(image, 7, 11, 13, 11, kBlack);
    return image;
}

QImage Triangle()
{
    QImage image = Blank(16, 16, kWhite);
    Line(image, 1, 7, 4, 4, kBlack);
    Line(image, 4, 4, 11, 11, kBlack);
    Line(image, 11, 11, 14, 8, kBlack);
    return image;
}

QImage RampUp()
{
    QImage image = Blank(16, 16, kWhite);
    Line(image, 1, 11, 3, 11, kBlack);
    Line(image, 4, 10, 12, 2, kBlack);
    Line(image, 13, 1, 13, 11, kBlack);
    Put(image, 14, 11, kBlack);
    return image;
}

QImage RampDown()
{
    QImage image = Blank(16, 16, kWhite);
    Line(image, 1, 11, 3, 11, kBlack);
    Line(image, 3, 11, 3, 1, kBlack);
    Line(image, 4, 2, 12, 10, kBlack);
    Line(image, 13, 11, 14, 11, kBlack);
    return image;
}

// Pixels whose centre lies between two circles around (cx, cy).
void Ring(QImage& image, double cx, double cy, double inner, double outer, QRgb colour,
          const std::function<bool(int, int)>& skip = {})
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d >= inner && d <= outer && !(skip && skip(x, y))) image.setPixel(x, y, colour);
        }
}

QImage Mixer()
{
    QImage image = Blank(19, 19, kWhite);
    // Rows 1 to 17, open on the right from row 5 to row 13.
    Ring(image, 9, 9, 6.6, 8.4, kGrey, [](int x, int y) { return x > 9 && y >= 5 && y <= 13; });
    for (int y = 8; y <= 10; ++y) Line(image, 7, y, 13, y, kMaroon);
    for (int x = 14; x <= 17; ++x) Line(image, x, 9 - (17 - x), x, 9 + (17 - x), kMaroon);
    return image;
}

// The restart arrow and its exclamation mark in the given colours (one 16 x 16 image).
void RestartImage(QImage& image, int left, QRgb arrow, QRgb mark)
{
    QImage part = Blank(16, 16, kOlive);
    // Two pixels thick, open on the right between rows 6 and 7.
    Ring(part, 7.5, 7.5, 5.8, 7.6, arrow, [](int x, int y) { return x >= 11 && y >= 5 && y <= 8; });
    // The head at the upper right: a wedge ending the arc, pointing down into the opening.
    Line(part, 10, 4, 15, 4, arrow);
    Line(part, 11, 5, 14, 5, arrow);
    Line(part, 12, 6, 13, 6, arrow);
    Line(part, 7, 2, 7, 8, mark);
    Line(part, 7, 10, 7, 12, mark);
    QPainter(&image).drawImage(left, 0, part);
}

QImage Restart()
{
    QImage image = Blank(32, 16, kOlive);
    RestartImage(image, 0, kBrightGreen, kBlack);
    // The disabled image: the same drawing in grey with a white relief.
    QImage disabled = Blank(16, 16, kOlive);
    QImage shape = Blank(16, 16, kOlive);
    RestartImage(shape, 0, kGrey, kGrey);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (shape.pixel(x, y) == kGrey) Put(disabled, x + 1, y + 1, kWhite);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (shape.pixel(x, y) == kGrey) disabled.setPixel(x, y, kGrey);
    QPainter(&image).drawImage(16, 0, disabled);
    return image;
}

// A 10 x 10 square: black outline, a one-pixel frame in `colour`, white centre.
void FramedSquare(QImage& image, int left, int top, QRgb colour)
{
    for (int y = top; y < top + 10; ++y)
        for (int x = left; x < left + 10; ++x) {
            const int edge = std::min({x - left, y - top, left + 9 - x, top + 9 - y});
            image.setPixel(x, y, edge == 0 ? kBlack : edge == 1 ? colour : kWhite);
        }
}

const int kModeColumns[] = {1, 16, 32};

// Independent mode: the two channels' rows side by side, each in its own colour.
QImage ModeIndependent()
{
    QImage image = Blank(43, 27, kWhite);
    for (int x : kModeColumns) {
        FramedSquare(image, x, 1, kGreen);
        FramedSquare(image, x, 16, kMaroon);
    }
    return image;
}

// Linked mode: channel 2's row follows channel 1's, shown by a link from each
// upper square down to the one below it, ending in an arrowhead.
QImage ModeLinked()
{
    QImage image = ModeIndependent();
    for (int x : kModeColumns) {
        const int mid = x + 4;
        for (int column : {mid, mid + 1}) Line(image, column, 11, column, 15, kBlack);
        Line(image, mid - 2, 13, mid + 3, 13, kBlack);
        Line(image, mid - 1, 14, mid + 2, 14, kBlack);
        // Channel 2's frame takes channel 1's colour on its upper edge: it copies channel 1.
        Line(image, x + 1, 17, x + 8, 17, kGreen);
    }
    return image;
}

// The sweep start ("play") triangle: column 3 to its tip at (13, 8), rows 3 to 13.
QImage SweepStart()
{
    QImage image = Blank(17, 17, kWhite);
    for (int x = 3; x <= 13; ++x) {
        const int top = 3 + (x - 3) / 2, bottom = 13 - (x - 3) / 2;
        for (int y = top; y <= bottom; ++y) image.setPixel(x, y, kSteelBlue);
        image.setPixel(x, bottom, kBlue);
        image.setPixel(x, top, kGrey);
    }
    Line(image, 3, 3, 3, 12, kGrey);
    return image;
}

// The sweep stop square in the same style: grey upper and left edges, blue lower and right.
QImage SweepStop()
{
    QImage image = Blank(17, 17, kWhite);
    for (int y = 4; y <= 12; ++y)
        for (int x = 4; x <= 12; ++x) image.setPixel(x, y, kSteelBlue);
    Line(image, 4, 12, 12, 12, kBlue);
    Line(image, 12, 4, 12, 12, kBlue);
    Line(image, 4, 4, 12, 4, kGrey);
    Line(image, 4, 4, 4, 12, kGrey);
    return image;
}

// The logo: the program's name in navy with a grey shadow, over a transparent ground.
QImage Logo()
{
    QImage image(103, 27, QImage::Format_ARGB32);
    image.fill(0);
    QPainter p(&image);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(21);
    font.setBold(true);
    font.setItalic(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(font);
    const QString name = QStringLiteral("Тонолад");
    const QRect area(0, 0, 103, 25);
    p.setPen(QColor::fromRgb(kGrey));
    p.drawText(area.translated(2, 2), Qt::AlignCenter, name);
    p.setPen(QColor::fromRgb(kNavy));
    p.drawText(area, Qt::AlignCenter, name);
    return image;
}

bool Save(const QDir& dir, const char* name, const QImage& image)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (image.save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the logo's lettering needs the font database
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    const std::pair<const char*, QImage> pictures[] = {
        {"sine.bmp", Sine()},
        {"square.bmp", Square()},
        {"triangle.bmp", Triangle()},
        {"ramp_up.bmp", RampUp()},
        {"ramp_down.bmp", RampDown()},
        {"mixer.bmp", Mixer()},
        {"restart.bmp", Restart()},
        {"regim1.bmp", ModeIndependent()},
        {"regim2.bmp", ModeLinked()},
        {"pusk.bmp", SweepStart()},
        {"stop.bmp", SweepStop()},
        {"logo.png", Logo()},
    };
    bool ok = true;
    for (const auto& [name, image] : pictures) ok = Save(dir, name, image) && ok;
    return ok ? 0 : 1;
}

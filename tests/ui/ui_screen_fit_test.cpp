// A window is kept on the screen: no larger than the screen's free area, and
// moved in by as little as needed; a window that is inside stays put. A window
// opened beside another goes where the screen holds it whole and the other
// does not cover it.
#include <QTest>

#include "ui/screen_fit.h"

using tonolad::ui::FitOnScreen;
using tonolad::ui::PlaceBeside;

class ScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void fitsTheFrameIntoTheScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1024, 768);
        // The help window as laid out, with its frame.
        QTest::newRow("inside: unchanged") << QRect(100, 1, 522, 282) << screen << QRect(100, 1, 522, 282);
        QTest::newRow("touching the right edge: unchanged") << QRect(502, 0, 522, 282) << screen << QRect(502, 0, 522, 282);
        QTest::newRow("over the right edge: moved left") << QRect(616, 1, 522, 282) << screen << QRect(502, 1, 522, 282);
        QTest::newRow("wholly off to the right (scale 2)") << QRect(616, 1, 522, 282) << QRect(0, 0, 400, 300)
                                                           << QRect(0, 1, 400, 282);
        QTest::newRow("larger than the screen both ways") << QRect(616, 1, 1044, 564) << QRect(0, 0, 320, 240)
                                                          << QRect(0, 0, 320, 240);
        QTest::newRow("above and left of the screen") << QRect(-50, -20, 300, 200) << screen << QRect(0, 0, 300, 200);
        QTest::newRow("below the bottom") << QRect(10, 700, 300, 200) << screen << QRect(10, 568, 300, 200);
        // A panel at the top: the free area starts below it.
        QTest::newRow("under a top panel") << QRect(616, 1, 300, 200) << QRect(0, 32, 1024, 736)
                                           << QRect(616, 32, 300, 200);
        // A second screen to the right of the first.
        QTest::newRow("on a second screen") << QRect(1900, 10, 522, 282) << QRect(1024, 0, 1280, 1024)
                                            << QRect(1782, 10, 522, 282);
        QTest::newRow("no screen area known: unchanged") << QRect(616, 1, 522, 282) << QRect() << QRect(616, 1, 522, 282);
    }

    void fitsTheFrameIntoTheScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(FitOnScreen(frame, available), fitted);
    }

    void placesBesideTheAnchor_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // The main window with its frame at the screen's corner, the help
        // window's outer size; at scale 2 both in halved units.
        const QRect main(0, 0, 715, 118);
        const QSize help(522, 282);
        QTest::newRow("room on the right") << main << QRect(0, 0, 1920, 1080) << QRect({715, 0}, help);
        QTest::newRow("too narrow: below") << main << QRect(0, 0, 1024, 600) << QRect({0, 118}, help);
        QTest::newRow("scale 2 on 1920x1080: below") << QRect(0, 0, 714, 108) << QRect(0, 0, 960, 540)
                                                    << QRect({0, 108}, help);
        QTest::newRow("under a top panel: below") << QRect(0, 32, 715, 118) << QRect(0, 32, 1024, 736)
                                                  << QRect({0, 150}, help);
        QTest::newRow("moved to the right edge, tall: left") << QRect(1300, 0, 600, 1000) << QRect(0, 0, 1920, 1080)
                                                            << QRect({778, 0}, help);
        QTest::newRow("at the bottom right: above") << QRect(1200, 900, 715, 118) << QRect(0, 0, 1920, 1080)
                                                    << QRect({1200, 618}, help);
        // Wider than the screen itself: no side is free; the least covered.
        QTest::newRow("no room anywhere") << QRect(0, 0, 714, 108) << QRect(0, 0, 400, 300) << QRect(0, 18, 400, 282);
        QTest::newRow("no screen area known: on the right") << main << QRect() << QRect({715, 0}, help);
    }

    void placesBesideTheAnchor()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(PlaceBeside(anchor, QSize(522, 282), available), placed);
    }
};

QTEST_GUILESS_MAIN(ScreenFitTest)
#include "ui_screen_fit_test.moc"

// A window is kept on the screen: no larger than the screen's free area, and
// moved in by as little as needed; a window that is inside stays put.
#include <QTest>

#include "ui/screen_fit.h"

using tonolad::ui::FitOnScreen;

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
};

QTEST_GUILESS_MAIN(ScreenFitTest)
#include "ui_screen_fit_test.moc"

// The window's control kinds on their own: what they report, when they report
// it, and what they draw.
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/controls.h"

using namespace tonolad::ui;

// The tests carry UpDownButton inside QVariant, as a data column and as a recorded signal
// argument, and this gives the type the metatype that needs. The macro has to stand at global
// scope, ahead of the code that uses the type this way.
Q_DECLARE_METATYPE(tonolad::ui::UpDownButton)

namespace {

// A 16 x 16 picture on a white ground with a black cross through its middle and
// a red pixel at (2, 2); with `disabledHalf` a second image beside it holds a
// blue pixel at (2, 2) instead.
QImage TestPicture(bool disabledHalf)
{
    // Both images are 16 wide and lie side by side, so the second one's (2, 2) is x = 16 + 2 = 18
    // in the whole picture.
    QImage picture(disabledHalf ? 32 : 16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The cross stays in the first image. It leaves the bottom-left pixel (0, 15) white, and
    // speedButtonPicture relies on that pixel to make the ground transparent.
    for (int i = 0; i < 16; ++i) {
        picture.setPixel(i, 8, qRgb(0, 0, 0));
        picture.setPixel(8, i, qRgb(0, 0, 0));
    }
    picture.setPixel(2, 2, qRgb(255, 0, 0));
    if (disabledHalf) picture.setPixel(18, 2, qRgb(0, 0, 255));
    return picture;
}

// Draws the widget into an image, shown on screen or not. The fixed format lets two renderings be
// compared with == and makes pixel() return opaque values that match qRgb(). Coordinates in the
// image equal widget coordinates only at a device pixel ratio of 1.
QImage Render(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each test builds its own controls on the stack, so the tests share no state but the resources
// registered in initTestCase. Behaviour is checked by counting signals with a QSignalSpy, looks by
// comparing pixels from Render.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots; speedButtonLoadsPictures needs it for its
    // ":/pictures/" paths.
    void initTestCase()
    {
        // The built-in pictures, without a main window to load them.
        Q_INIT_RESOURCE(pictures);
    }

    // Qt Test runs upDownStep once for each row here. The values of a row follow the order of the
    // columns, and QFETCH finds a column by its name and exact type, so a change to one has to be
    // made in both methods.
    void upDownStep_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("increment");
        QTest::addColumn<UpDownButton>("button");
        QTest::addColumn<int>("expected");
        // Whether the step must emit clicked: true when the position moves, even by less than the
        // increment, and false when it is already at that end.
        QTest::addColumn<bool>("reported");

        QTest::newRow("up by one") << 1 << 22000 << 440 << 1 << UpDownButton::Up << 441 << true;
        QTest::newRow("down by one") << 1 << 22000 << 440 << 1 << UpDownButton::Down << 439 << true;
        // 1234 + 1000 gives 2234; the position is not snapped to a multiple of the increment.
        QTest::newRow("up by 1000, not rounded") << 1 << 22000 << 1234 << 1000 << UpDownButton::Up << 2234 << true;
        // 21950 + 100 would be 22050, so the step is cut to 50 and still counts as a click.
        QTest::newRow("up to the end, held there") << 1 << 22000 << 21950 << 100 << UpDownButton::Up << 22000
                                                   << true;
        QTest::newRow("up at the end") << 1 << 22000 << 22000 << 1000 << UpDownButton::Up << 22000 << false;
        QTest::newRow("down at the start") << 0 << 100 << 0 << 10 << UpDownButton::Down << 0 << false;
        // 5 - 10 would be -5: the position is held at 0 rather than carried round to 100.
        QTest::newRow("down past the start, no wrap") << 0 << 100 << 5 << 10 << UpDownButton::Down << 0 << true;
        QTest::newRow("single-step selector at its top") << 0 << 1 << 1 << 1 << UpDownButton::Up << 1 << false;
        // 22000 - 2147483647 is -2147461647, far below the range, and has to end at the minimum of
        // 1.
        QTest::newRow("huge increment does not wrap") << 1 << 22000 << 22000 << 2147483647 << UpDownButton::Down
                                                      << 1 << true;
    }

    void upDownStep()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, position);
        QFETCH(int, increment);
        QFETCH(UpDownButton, button);
        QFETCH(int, expected);
        QFETCH(bool, reported);

        UpDown upDown;
        // Attached before the setters, so that the count of 0 below covers them as well.
        QSignalSpy spy(&upDown, &UpDown::clicked);
        // The range goes first because setPosition holds its value to the range in force at that
        // moment.
        upDown.setRange(min, max);
        upDown.setPosition(position);
        upDown.setIncrement(increment);
        QCOMPARE(spy.count(), 0); // set by program: nothing reported

        upDown.step(button);
        QCOMPARE(upDown.position(), expected);
        QCOMPARE(spy.count(), reported ? 1 : 0);
        // Read only when a click was expected, since first() must not be called on an empty spy.
        if (reported) QCOMPARE(spy.first().first().value<UpDownButton>(), button);
    }

    // The setters hold the position to the range at both ends and emit nothing, unlike a step by
    // the user.
    void upDownSetByProgram()
    {
        UpDown upDown;
        QSignalSpy spy(&upDown, &UpDown::clicked);
        upDown.setRange(1, 22000);
        QCOMPARE(upDown.position(), 1); // pulled into the new range
        upDown.setPosition(30000);
        QCOMPARE(upDown.position(), 22000);
        upDown.setPosition(-5);
        QCOMPARE(upDown.position(), 1);
        upDown.setIncrement(100);
        QCOMPARE(upDown.increment(), 100);
        QCOMPARE(spy.count(), 0);
    }

    void upDownArrowsByMouse()
    {
        UpDown upDown;
        // At a height of 26 the halves meet at y = 13: the clicks at y = 3 hit the upper arrow,
        // those at y = 22 the lower one.
        upDown.setGeometry(0, 0, 16, 26);
        upDown.setRange(0, 3);
        upDown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&upDown));
        QSignalSpy spy(&upDown, &UpDown::clicked);

        QTest::mouseClick(&upDown, Qt::LeftButton, {}, QPoint(8, 3));
        QCOMPARE(upDown.position(), 1);
        QTest::mouseClick(&upDown, Qt::LeftButton, {}, QPoint(8, 22));
        QCOMPARE(upDown.position(), 0);
        QTest::mouseClick(&upDown, Qt::LeftButton, {}, QPoint(8, 22)); // already at the bottom
        QCOMPARE(upDown.position(), 0);
        QTest::mouseClick(&upDown, Qt::RightButton, {}, QPoint(8, 3)); // only the left button steps
        QCOMPARE(upDown.position(), 0);

        // Four clicks, two reports: the third found the position already at 0 and the fourth used
        // the right button.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).first().value<UpDownButton>(), UpDownButton::Up);
        QCOMPARE(spy.at(1).first().value<UpDownButton>(), UpDownButton::Down);
        QCOMPARE(upDown.focusPolicy(), Qt::TabFocus); // Tab reaches it, a click does not focus it
    }

    void speedButtonClicks()
    {
        QWidget window;
        // The window holds a second control that can own the focus; without it there would be
        // nothing for the button to take the focus from.
        window.resize(100, 60);
        auto* button = new SpeedButton(&window);
        button->setGeometry(10, 10, 23, 22);
        button->setCaption("?");
        auto* other = new QLineEdit(&window);
        other->setGeometry(40, 10, 50, 21);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        QSignalSpy spy(button, &SpeedButton::clicked);

        // The idle look, against which the clicked, held, released and disabled looks are compared
        // below.
        const QImage before = Render(*button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(other->hasFocus()); // the button never takes the focus
        QCOMPARE(Render(*button), before); // and does not stay pressed

        // Pressed: drawn sunken; let go outside: no click.
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(Render(*button) != before);
        // The point is in the button's own coordinates, and (60, 40) lies outside its 23 x 22
        // area. The button must return to its idle look without reporting a click.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(Render(*button), before);

        QTest::mouseClick(button, Qt::RightButton);
        QCOMPARE(spy.count(), 1);

        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(Render(*button) != before); // greyed caption
    }

    // The picture is centred and its bottom-left pixel's colour is transparent.
    void speedButtonPicture()
    {
        SpeedButton button;
        button.setGeometry(0, 0, 23, 22);
        button.setGlyph(TestPicture(false));
        const QImage shown = Render(button);
        // Transparent pixels let the button's face show through, so this is the colour expected
        // where the picture is white.
        const QRgb face = button.palette().color(QPalette::Button).rgb();
        // Integer division gives 7 / 2 = 3 and 6 / 2 = 3, so picture pixel (8, 8) is looked for at
        // (11, 11).
        const int left = (23 - 16) / 2, top = (22 - 16) / 2;
        QCOMPARE(shown.pixel(left + 8, top + 8), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(left + 2, top + 2), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel(left + 4, top + 4), face); // white ground left out
        QCOMPARE(shown.pixel(left + 15, top + 15), face);

        // Disabled without an image of its own: greyed, no colour left.
        button.setEnabled(false);
        const QImage greyed = Render(button);
        // The checks ask only that black and red are gone, not for a particular grey.
        QVERIFY(greyed.pixel(left + 8, top + 8) != qRgb(0, 0, 0));
        QVERIFY(greyed.pixel(left + 2, top + 2) != qRgb(255, 0, 0));
    }

    void speedButtonTwoImages()
    {
        SpeedButton button;
        button.setGeometry(0, 0, 23, 22);
        // The 2 is the number of images in the picture. glyph() still returns the whole 32 x 16,
        // while drawing centres one 16-wide image, which is why left is worked out from 16.
        button.setGlyph(TestPicture(true), 2);
        QCOMPARE(button.glyph().size(), QSize(32, 16));
        const int left = (23 - 16) / 2, top = (22 - 16) / 2;
        QCOMPARE(Render(button).pixel(left + 2, top + 2), qRgb(255, 0, 0));
        button.setEnabled(false);
        // When disabled, the second image is drawn in the same place as the first: its blue pixel
        // appears where the red one was.
        QCOMPARE(Render(button).pixel(left + 2, top + 2), qRgb(0, 0, 255));
    }

    void speedButtonLoadsPictures()
    {
        SpeedButton button;
        // A failed load returns false and leaves the button without a picture.
        QVERIFY(!button.loadGlyph("/nonexistent/regim1.bmp"));
        QVERIFY(button.glyph().isNull());
        for (const char* name : {"sine", "square", "triangle", "ramp_up", "ramp_down", "mixer", "restart",
                                 "regim1", "regim2", "pusk", "stop"}) {
            const QString path = QString(":/pictures/%1.bmp").arg(name);
            QVERIFY2(button.loadGlyph(path), qPrintable(path));
            QVERIFY(!button.glyph().isNull());
        }
        // This is the size of the last picture loaded, "stop", so the check depends on the order
        // of the list above.
        QCOMPARE(button.glyph().size(), QSize(17, 17));
    }

    void checkBoxReportsEveryChange()
    {
        CheckBox box;
        box.setGeometry(0, 0, 17, 17);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy spy(&box, &CheckBox::stateClicked);
        box.setChecked(true); // by program: reported like a click
        QCOMPARE(spy.count(), 1);
        box.setChecked(true); // no change: nothing
        QCOMPARE(spy.count(), 1);
        // The box is checked at this point, so the click clears it and adds one more report.
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 8)); // by the user
        QCOMPARE(spy.count(), 2);
        QVERIFY(!box.isChecked());
        QVERIFY(box.text().isEmpty());
    }

    void editKeyPress()
    {
        Edit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QList<int> seen;
        // The handler below captures these two by reference, so changing them later alters its
        // behaviour without installing it again.
        char16_t consume = 0xFFFF; // the key to consume; 0xFFFF: none
        char16_t replaceWith = 0;
        // The handler receives the key by reference: setting it to 0 swallows the key, another
        // value is typed in its place, and an untouched key goes on to the field.
        edit.onKeyPress = [&](char16_t& key) {
            seen << key;
            if (key == consume)
                key = 0;
            else if (replaceWith)
                key = replaceWith;
        };
        QSignalSpy entered(&edit, &QLineEdit::returnPressed);

        QTest::keyClicks(&edit, "4a");
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClick(&edit, Qt::Key_Enter);
        QTest::keyClick(&edit, Qt::Key_Escape);
        // Return and the keypad's Enter both arrive as 13, and Escape as 27.
        QCOMPARE(seen, QList<int>({'4', 'a', 13, 13, 27}));
        QCOMPARE(edit.text(), QString("4a"));
        QCOMPARE(entered.count(), 2); // not consumed: the field handles Enter as usual

        consume = 13;
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(entered.count(), 2); // consumed: the field never sees it

        consume = 'x';
        QTest::keyClicks(&edit, "x5");
        // The "x" is dropped and the "5" after it still gets through.
        QCOMPARE(edit.text(), QString("4a5"));

        consume = 0xFFFF;
        replaceWith = '7';
        QTest::keyClicks(&edit, "9");
        QCOMPARE(edit.text(), QString("4a57"));

        // Without a handler it is a plain field.
        edit.onKeyPress = nullptr;
        // replaceWith is still '7', so a "z" in the text shows that the handler is no longer
        // called.
        QTest::keyClicks(&edit, "z");
        QCOMPARE(edit.text(), QString("4a57z"));
    }

    void labelSizesItself()
    {
        Label label;
        label.move(3, 14);
        label.setCaption("L4");
        const QSize small = label.size();
        QCOMPARE(small, label.sizeHint());
        label.setCaption("100");
        // Setting a caption resizes the label at once, without a layout or showing it, and leaves
        // its top-left corner in place.
        QVERIFY(label.width() > small.width());
        QCOMPARE(label.pos(), QPoint(3, 14));
        QCOMPARE(label.caption(), QString("100"));
    }

    void progressBarClamps()
    {
        ProgressBar bar;
        bar.resize(162, 16);
        QVERIFY(!bar.isTextVisible());
        const QImage empty = Render(bar);
        // Pairs of the position set and the position read back: -5 is held at 0 and 150 at 100.
        const std::pair<int, int> cases[] = {{42, 42}, {-5, 0}, {150, 100}, {100, 100}, {0, 0}};
        for (auto [set, shown] : cases) {
            bar.setPosition(set);
            QCOMPARE(bar.position(), shown);
        }
        bar.setPosition(50);
        const QImage half = Render(bar);
        QVERIFY(half != empty);
        // Blocks, not a continuous bar: a gap shows the ground between two blocks.
        const QRgb ground = bar.palette().color(QPalette::Button).rgb();
        const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
        // Counts the switches between fill and ground along row 8, left of the bar's middle at x =
        // 81. Each gap adds two, while an unbroken fill could add only the one at its left edge.
        int changes = 0;
        for (int x = 3; x < 80; ++x)
            if ((half.pixel(x, 8) == fill) != (half.pixel(x - 1, 8) == fill)) ++changes;
        QVERIFY2(changes >= 4, "no separate blocks");
        QCOMPARE(half.pixel(150, 8), ground); // the rest is empty
    }

    void pictureUnscaledAtTopLeft()
    {
        Picture picture;
        picture.resize(105, 25);
        // Two pixels narrower and two taller than the control, so one rendering tests both
        // directions: columns 103 and 104 stay uncovered, and rows 25 and 26 of the image are cut
        // off.
        QImage image(103, 27, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 128));
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(102, 24, qRgb(0, 255, 0));
        picture.setPicture(image);
        const QImage shown = Render(picture);
        QCOMPARE(shown.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel(102, 24), qRgb(0, 255, 0));
        QCOMPARE(shown.pixel(50, 10), qRgb(0, 0, 128));
        QVERIFY(shown.pixel(104, 10) != qRgb(0, 0, 128)); // not stretched to the width
    }

    void panelBevels()
    {
        const QRgb white = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);
        // The default bevel has two rings, each one pixel wide. Grey at the left and top with
        // white at the right and bottom looks lowered; the inner ring, at x = 1 and x = 38, has
        // the colours swapped.
        Panel framed(nullptr);
        framed.resize(40, 30);
        const QImage a = Render(framed);
        // Lowered outside, raised inside.
        QCOMPARE(a.pixel(0, 5), grey);
        QCOMPARE(a.pixel(5, 0), grey);
        QCOMPARE(a.pixel(39, 5), white);
        QCOMPARE(a.pixel(5, 29), white);
        QCOMPARE(a.pixel(1, 5), white);
        QCOMPARE(a.pixel(38, 5), grey);

        Panel raised(nullptr, Bevel::Raised);
        raised.resize(40, 30);
        const QImage b = Render(raised);
        QCOMPARE(b.pixel(0, 5), white);
        QCOMPARE(b.pixel(39, 5), grey);
        QCOMPARE(b.pixel(5, 29), grey);
        // A raised panel's white edge is one pixel wide, so the next column must differ from it.
        QVERIFY(b.pixel(1, 5) != white);
    }

    void barIsOneColour()
    {
        Bar bar(nullptr, QColor(0x80, 0, 0));
        bar.resize(17, 5);
        const QImage shown = Render(bar);
        // Checks all 17 x 5 pixels, edges included, so a frame or a shaded border would fail.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 17; ++x) QCOMPARE(shown.pixel(x, y), qRgb(0x80, 0, 0));
    }
};

// Supplies a main() that creates the QApplication the widgets need and runs the slots. The moc
// include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ControlsTest)
#include "ui_controls_test.moc"

// The window with the keyboard alone and as assistive tools see it, in this
// process: the picture buttons and up-downs under the keyboard, their
// accessible roles, states, values and actions, the waveform shortcuts, the
// names that follow the window's state, and where the focus goes when an
// entry closes. (tests/access reads the same over the real AT-SPI bus.)
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>

#include "support/window_harness.h"
#include "ui/form2.h"

using namespace tonolad;
using namespace tonolad::ui;
using namespace tonolad::ui::testing;

Q_DECLARE_METATYPE(tonolad::ui::UpDownButton)
Q_DECLARE_METATYPE(tonolad::ui::SpeedButton::Kind)

namespace {

QImage Render(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A window with a field (where the focus starts) and the control under test.
struct Bench {
    explicit Bench(QWidget* control, QSize size)
    {
        window.resize(120, 60);
        control->setParent(&window);
        control->setGeometry(10, 10, size.width(), size.height());
        field = new QLineEdit(&window);
        field->setGeometry(60, 10, 50, 21);
    }
    bool Show()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        field->setFocus();
        return field->hasFocus();
    }
    QWidget window;
    QLineEdit* field = nullptr;
};

// Every node of the accessible tree below `root`.
void Collect(QAccessibleInterface* root, QList<QAccessibleInterface*>& out)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr)
            continue;
        out.append(child);
        Collect(child, out);
    }
}

QAccessibleInterface* Named(QWidget* root, const QString& name)
{
    QList<QAccessibleInterface*> all;
    Collect(QAccessible::queryAccessibleInterface(root), all);
    for (QAccessibleInterface* node : all)
        if (node->text(QAccessible::Name) == name)
            return node;
    return nullptr;
}

} // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT
private slots:
    // Space presses a focused button as long as it is held and clicks when let
    // go, Enter clicks at once; a focused button shows a dotted mark, which
    // goes with the focus.
    void speedButtonKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Ctrl+Space is not ours") << int(Qt::Key_Space) << int(Qt::ControlModifier) << 0;
        QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << 0;
    }
    void speedButtonKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        auto* button = new SpeedButton;
        button->setCaption(">");
        Bench bench(button, {23, 22});
        QVERIFY(bench.Show());
        QSignalSpy spy(button, &SpeedButton::clicked);
        const QImage unfocused = Render(*button);

        QTest::keyClick(bench.field, Qt::Key_Tab);
        QVERIFY(button->hasFocus());
        const QImage focused = Render(*button);
        QVERIFY(focused != unfocused);

        QTest::keyPress(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
            QVERIFY(button->isDown());
            QCOMPARE(spy.count(), 0); // not before it is let go
        }
        QTest::keyRelease(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), clicks);
        QVERIFY(!button->isDown());
        QCOMPARE(Render(*button), focused);

        bench.field->setFocus();
        QCOMPARE(Render(*button), unfocused);
    }

    // Space held while the focus moves on, or a button that goes away: no click.
    void speedButtonNoClickWhenNotThere()
    {
        auto* button = new SpeedButton;
        Bench bench(button, {23, 22});
        QVERIFY(bench.Show());
        QSignalSpy spy(button, &SpeedButton::clicked);
        button->setFocus();
        QTest::keyPress(button, Qt::Key_Space);
        bench.field->setFocus();
        QTest::keyRelease(button, Qt::Key_Space);
        QCOMPARE(spy.count(), 0);

        button->click();
        QCOMPARE(spy.count(), 1);
        button->setEnabled(false);
        button->click();
        button->setEnabled(true);
        button->hide();
        button->click();
        QCOMPARE(spy.count(), 1);
    }

    // Up and Down on a focused up-down are its arrows: the increment, the
    // range, a report only when the position moved; the mark as on a button.
    void upDownKeys_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("reported");
        QTest::newRow("Up") << 440 << int(Qt::Key_Up) << 450 << true;
        QTest::newRow("Down") << 440 << int(Qt::Key_Down) << 430 << true;
        QTest::newRow("Up at the end") << 22000 << int(Qt::Key_Up) << 22000 << false;
        QTest::newRow("Down held at the start") << 5 << int(Qt::Key_Down) << 1 << true;
        QTest::newRow("Right is no arrow") << 440 << int(Qt::Key_Right) << 440 << false;
        QTest::newRow("PageUp is no arrow") << 440 << int(Qt::Key_PageUp) << 440 << false;
    }
    void upDownKeys()
    {
        QFETCH(int, position);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(bool, reported);
        auto* upDown = new UpDown;
        upDown->setRange(1, 22000);
        upDown->setPosition(position);
        upDown->setIncrement(10);
        Bench bench(upDown, {16, 26});
        QVERIFY(bench.Show());
        const QImage unfocused = Render(*upDown);
        QSignalSpy spy(upDown, &UpDown::clicked);
        upDown->setFocus(Qt::TabFocusReason);
        QVERIFY(Render(*upDown) != unfocused);

        QTest::keyClick(upDown, Qt::Key(key));
        QCOMPARE(upDown->position(), expected);
        QCOMPARE(spy.count(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(spy.first().first().value<UpDownButton>(),
                     key == Qt::Key_Up ? UpDownButton::Up : UpDownButton::Down);
        bench.field->setFocus();
        QCOMPARE(Render(*upDown), unfocused);
    }

    // A picture button to assistive tools: its role by kind, its checked
    // state, the action that clicks it and the shortcut the window gave it.
    // (That the changes are told to them is seen over the bus, tests/access.)
    void accessibleSpeedButton_data()
    {
        QTest::addColumn<SpeedButton::Kind>("kind");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("action");
        QTest::newRow("push") << SpeedButton::Kind::Push << int(QAccessible::Button)
                              << QAccessibleActionInterface::pressAction();
        QTest::newRow("mode switch") << SpeedButton::Kind::Toggle << int(QAccessible::CheckBox)
                                     << QAccessibleActionInterface::toggleAction();
        QTest::newRow("choice of a group") << SpeedButton::Kind::Choice << int(QAccessible::RadioButton)
                                           << QAccessibleActionInterface::toggleAction();
    }
    void accessibleSpeedButton()
    {
        QFETCH(SpeedButton::Kind, kind);
        QFETCH(int, role);
        QFETCH(QString, action);
        auto* button = new SpeedButton;
        button->setHint("Синус");
        button->setKind(kind);
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_1), button);
        Q_UNUSED(shortcut);
        Bench bench(button, {23, 22});
        QVERIFY(bench.Show());
        QSignalSpy spy(button, &SpeedButton::clicked);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface != nullptr);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), QString("Синус")); // unnamed: the hint
        button->setAccessibleName("Синус, канал 1");
        QCOMPARE(iface->text(QAccessible::Name), QString("Синус, канал 1"));
        QCOMPARE(iface->text(QAccessible::Description), QString("Синус"));
        QVERIFY(iface->state().focusable);
        QCOMPARE(bool(iface->state().checkable), kind != SpeedButton::Kind::Push);

        button->setChecked(true);
        QCOMPARE(bool(iface->state().checked), kind != SpeedButton::Kind::Push);

        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(action));
        QCOMPARE(actions->keyBindingsForAction(action),
                 QStringList{QKeySequence(Qt::ALT | Qt::Key_1).toString(QKeySequence::NativeText)});
        actions->doAction(action);
        QCOMPARE(spy.count(), 1);
        button->setEnabled(false);
        QVERIFY(!iface->actionInterface()->actionNames().contains(action));
        iface->actionInterface()->doAction(action);
        QCOMPARE(spy.count(), 1);
    }

    // An up-down as a spin box: its value, range and one click's step; a value set or the increase and decrease actions act
    // as clicks on its arrows. A step selector speaks the step, not its position.
    void accessibleUpDown_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("set");
        QTest::addColumn<int>("landsAt");
        QTest::addColumn<double>("valueAfter");
        QTest::newRow("frequency") << QList<int>{} << 1000 << 1000.0 << 1.0 << 22000.0 << 1500.0 << 1500 << 1500.0;
        QTest::newRow("frequency, halfway to even") << QList<int>{} << 1000 << 1000.0 << 1.0 << 22000.0 << 1500.5
                                                    << 1500 << 1500.0;
        QTest::newRow("frequency, beyond the range") << QList<int>{} << 1000 << 1000.0 << 1.0 << 22000.0 << 1e9
                                                     << 22000 << 22000.0;
        QTest::newRow("step selector") << QList<int>{1, 10, 100, 1000} << 1 << 10.0 << 1.0 << 1000.0 << 100.0 << 2
                                       << 100.0;
        QTest::newRow("step selector, nearest step") << QList<int>{1, 10, 100, 1000} << 1 << 10.0 << 1.0 << 1000.0
                                                     << 700.0 << 3 << 1000.0;
    }
    void accessibleUpDown()
    {
        QFETCH(QList<int>, shown);
        QFETCH(int, position);
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, set);
        QFETCH(int, landsAt);
        QFETCH(double, valueAfter);
        auto* upDown = new UpDown;
        if (shown.isEmpty()) {
            upDown->setRange(1, 22000);
            upDown->setIncrement(10);
        } else {
            upDown->setRange(0, static_cast<int>(shown.size()) - 1);
            upDown->setShownValues(shown);
        }
        upDown->setPosition(position);
        Bench bench(upDown, {16, 26});
        QVERIFY(bench.Show());
        QSignalSpy spy(upDown, &UpDown::clicked);

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(upDown);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QAccessibleValueInterface* v = iface->valueInterface();
        QVERIFY(v != nullptr);
        QCOMPARE(v->currentValue().toDouble(), value);
        QCOMPARE(v->minimumValue().toDouble(), minimum);
        QCOMPARE(v->maximumValue().toDouble(), maximum);
        QVERIFY(v->minimumStepSize().toDouble() > 0);

        v->setCurrentValue(set);
        QCOMPARE(upDown->position(), landsAt);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<UpDownButton>(), UpDownButton::Up);
        QCOMPARE(v->currentValue().toDouble(), valueAfter);

        // The same value again moves nothing and reports nothing.
        v->setCurrentValue(set);
        QCOMPARE(spy.count(), 1);

        QAccessibleActionInterface* actions = iface->actionInterface();
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().first().value<UpDownButton>(), UpDownButton::Down);
        QVERIFY(upDown->position() < landsAt);

        // Hidden, as in a panel the mode hides: out of reach, as for the mouse.
        upDown->hide();
        v->setCurrentValue(minimum);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(spy.count(), 2);
    }

    // Alt+1..5 choose channel 1's waveforms and Ctrl+1..5 channel 2's, as their
    // buttons do, also while a field is being typed in; while channel 2's
    // buttons are hidden (linked mode) its shortcuts do nothing. The buttons
    // report the chosen waveform as checked.
    void waveformShortcuts()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const std::array<SpeedButton*, 5> channel1{f.SpeedButton1, f.SpeedButton7, f.SpeedButton8, f.SpeedButton9,
                                                   f.SpeedButton10};
        const std::array<SpeedButton*, 5> channel2{f.SpeedButton11, f.SpeedButton12, f.SpeedButton13,
                                                   f.SpeedButton14, f.SpeedButton15};
        const auto checkedOf = [](const std::array<SpeedButton*, 5>& buttons) {
            int checked = 0;
            for (int k = 0; k < 5; ++k)
                if (buttons[k]->isChecked())
                    checked = checked == 0 ? k + 1 : -1; // -1: more than one
            return checked;
        };
        QCOMPARE(checkedOf(channel1), 1); // as loaded: sine
        QCOMPARE(checkedOf(channel2), 3); // triangle

        emit f.SpeedButton2->clicked(); // Edit1 open and focused
        QVERIFY(f.Edit1->hasFocus());
        const QString typed = f.Edit1->text();
        for (int code = 1; code <= 5; ++code) {
            QTest::keyClick(f.Edit1, Qt::Key(Qt::Key_0 + code), Qt::AltModifier);
            QTest::keyClick(f.Edit1, Qt::Key(Qt::Key_0 + 6 - code), Qt::ControlModifier);
            const ParameterBlock b = Block();
            QCOMPARE(b.Wave1, code);
            QCOMPARE(b.Wave2, 6 - code);
            QCOMPARE(b.OutWave1, code); // applied, as by a click
            QCOMPARE(checkedOf(channel1), code);
            QCOMPARE(checkedOf(channel2), 6 - code);
        }
        QCOMPARE(f.Edit1->text(), typed); // nothing typed into the field
        QVERIFY(f.Edit1->hasFocus());

        emit f.SpeedButton21->clicked(); // linked: channel 2's panel hidden
        QTest::keyClick(&f, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(Block().Wave2, 1);
        QTest::keyClick(&f, Qt::Key_2, Qt::AltModifier);
        QCOMPARE(Block().Wave1, 2);
        QVERIFY(h.boxes.isEmpty());
    }

    // The mode and sweep buttons report what is on now and are named for what
    // a click does next; the sweep's kind and its fields' units by name.
    void namesAndStatesFollowTheWindow()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        struct Expect {
            bool linked, sweeping;
            const char *mode, *sweep, *kind, *start;
        };
        const auto check = [&](const Expect& e) {
            QCOMPARE(f.SpeedButton21->isChecked(), e.linked);
            QCOMPARE(f.SpeedButton21->accessibleName(), QString(e.mode));
            QCOMPARE(f.SpeedButton17->isChecked(), e.sweeping);
            QCOMPARE(f.SpeedButton17->accessibleName(), QString(e.sweep));
            QCOMPARE(f.SpeedButton18->accessibleName(), QString(e.kind));
            QCOMPARE(f.Edit4->accessibleName(), QString(e.start));
        };
        check({false, false, "Включить зависимый режим", "Запустить свип", "Вид свипа: частота",
               "Начальное значение свипа, герц"});
        emit f.SpeedButton21->clicked();
        check({true, false, "Включить независимый режим", "Запустить свип", "Вид свипа: частота",
               "Начальное значение свипа, герц"});
        emit f.SpeedButton17->clicked();
        check({true, true, "Включить независимый режим", "Остановить свип", "Вид свипа: частота",
               "Начальное значение свипа, герц"});
        emit f.SpeedButton18->clicked(); // stops the sweep, amplitude kind
        check({true, false, "Включить независимый режим", "Запустить свип", "Вид свипа: амплитуда",
               "Начальное значение свипа, процентов"});
        QVERIFY(h.boxes.isEmpty());
    }

    // From the keyboard: Space on a focused ">" opens its field for typing;
    // Enter takes the value (with the restart of a mouse user's entry) and Esc
    // closes it, and either way the focus goes back to that ">".
    void keyboardEntryReturnsToItsButton_data()
    {
        QTest::addColumn<bool>("phase");
        QTest::addColumn<int>("closingKey");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("restarts");
        QTest::newRow("frequency, Enter") << false << int(Qt::Key_Return) << "1500" << 1;
        QTest::newRow("frequency, Esc") << false << int(Qt::Key_Escape) << "1500" << 0;
        QTest::newRow("phase, Enter") << true << int(Qt::Key_Return) << "360" << 1;
        QTest::newRow("phase, Esc") << true << int(Qt::Key_Escape) << "400" << 0;
    }
    void keyboardEntryReturnsToItsButton()
    {
        QFETCH(bool, phase);
        QFETCH(int, closingKey);
        QFETCH(QString, shown);
        QFETCH(int, restarts);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        if (phase)
            emit f.SpeedButton21->clicked();
        SpeedButton* opener = phase ? f.SpeedButton6 : f.SpeedButton2;
        Edit* edit = phase ? f.Edit3 : f.Edit1;
        opener->setFocus(Qt::TabFocusReason);
        QVERIFY(opener->hasFocus());

        QTest::keyClick(opener, Qt::Key_Space);
        QVERIFY(edit->isEnabled());
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, phase ? "400" : "1500");
        const int starts = h.backend->Snapshot().probes;
        QTest::keyClick(edit, Qt::Key(closingKey));
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->text(), shown);
        QVERIFY(opener->hasFocus());
        QCOMPARE(h.backend->Snapshot().probes - starts, restarts);

        // A mouse user's field, closed while the focus is elsewhere, moves no focus.
        f.Edit4->setFocus();
        emit opener->clicked();
        edit->setFocus();
        f.Edit4->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(f.Edit4->hasFocus());
        QVERIFY(h.boxes.isEmpty());
    }

    // An arrow key on a focused up-down does what a click on that arrow does:
    // the frequency restarts the generator, the amplitude and the steps do
    // not; their figures and the accessible values follow.
    void arrowKeysAsArrowClicks_data()
    {
        QTest::addColumn<QString>("upDown");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("labelAfter");
        QTest::addColumn<double>("valueAfter");
        QTest::addColumn<int>("restarts");
        QTest::newRow("frequency 1") << "UpDown2" << int(Qt::Key_Up) << "Edit1" << "1010" << 1010.0 << 1;
        QTest::newRow("frequency 2") << "UpDown3" << int(Qt::Key_Down) << "Edit2" << "430" << 430.0 << 1;
        QTest::newRow("amplitude 1") << "UpDown4" << int(Qt::Key_Up) << "Label4" << "51" << 51.0 << 0;
        QTest::newRow("frequency step") << "UpDown1" << int(Qt::Key_Up) << "Label5" << "100" << 100.0 << 0;
        QTest::newRow("amplitude step") << "UpDown5" << int(Qt::Key_Up) << "Label7" << "10" << 10.0 << 0;
    }
    void arrowKeysAsArrowClicks()
    {
        QFETCH(QString, upDown);
        QFETCH(int, key);
        QFETCH(QString, label);
        QFETCH(QString, labelAfter);
        QFETCH(double, valueAfter);
        QFETCH(int, restarts);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        auto* control = f.findChild<UpDown*>(upDown);
        QWidget* shows = f.findChild<QWidget*>(label);
        control->setFocus(Qt::TabFocusReason);
        const int starts = h.backend->Snapshot().probes;
        QTest::keyClick(control, Qt::Key(key));
        const QString text = qobject_cast<QLineEdit*>(shows) ? qobject_cast<QLineEdit*>(shows)->text()
                                                             : qobject_cast<QLabel*>(shows)->text();
        QCOMPARE(text, labelAfter);
        QCOMPARE(QAccessible::queryAccessibleInterface(control)->valueInterface()->currentValue().toDouble(),
                 valueAfter);
        QCOMPARE(h.backend->Snapshot().probes - starts, restarts);
        QVERIFY(control->hasFocus());
        QVERIFY(h.boxes.isEmpty());
    }

    // The window opens with the focus where the layout's order begins (its
    // first field is closed: the channel-2 box), marked before any key (the
    // style marks it only once Tab has been pressed). Tab and Shift+Tab walk
    // the controls in the window's order, the hidden ones passed over; a
    // button reached by Tab answers Space.
    void tabWalksAndSpaceActs()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(QApplication::focusWidget(), f.CheckBox1);
        const QImage marked = Render(*f.CheckBox1);
        f.CheckBox2->setFocus(Qt::OtherFocusReason);
        QVERIFY2(Render(*f.CheckBox1) != marked, "no focus mark on the first control");
        f.SpeedButton10->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.UpDown2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton2);

        // The phase panel is hidden in independent mode: from the mode button
        // Tab goes on to the sweep's kind.
        f.SpeedButton21->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.SpeedButton21, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton18);
        QTest::keyClick(f.SpeedButton18, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton17);
        QTest::keyClick(f.SpeedButton17, Qt::Key_Space);
        QVERIFY(Block().SweepOn);
        QTest::keyClick(f.SpeedButton17, Qt::Key_Space);
        QVERIFY(!Block().SweepOn);

        // Back to the mode button and into linked mode: now the phase's ">" follows it.
        QTest::keyClick(f.SpeedButton17, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(f.SpeedButton18, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton21);
        QTest::keyClick(f.SpeedButton21, Qt::Key_Return);
        QVERIFY(Block().Linked);
        QTest::keyClick(f.SpeedButton21, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.SpeedButton6);
        QVERIFY(h.boxes.isEmpty());
    }

    // The context menu (the output devices) opens from the keyboard too:
    // Shift+F10 and the menu key, wherever the focus is, beside the focused
    // control; its first entry then takes the arrows.
    void contextMenuFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("menuKey");
        QTest::newRow("Shift+F10") << false;
        QTest::newRow("menu key") << true;
    }
    void contextMenuFromTheKeyboard()
    {
        QFETCH(bool, menuKey);
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.SpeedButton10->setFocus(Qt::TabFocusReason);
        QVERIFY(!f.PopupMenu1->isVisible());
        if (menuKey) {
            // What Qt makes of the menu key: a keyboard context menu event for
            // the focused control, passed up to the window when it has none.
            const QPoint at = f.SpeedButton10->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at, f.SpeedButton10->mapToGlobal(at));
            QApplication::sendEvent(f.SpeedButton10, &event);
        } else {
            QTest::keyClick(f.SpeedButton10, Qt::Key_F10, Qt::ShiftModifier);
        }
        QTRY_VERIFY(f.PopupMenu1->isVisible());
        QVERIFY(!f.PopupMenu1->actions().isEmpty());
        // On its first entry, as the Down key puts it: the device list beside
        // it stays closed until Right or Enter.
        QCOMPARE(f.PopupMenu1->activeAction(), f.PopupMenu1->actions().first());
        QVERIFY(!f.PopupMenu1->actions().first()->menu()->isVisible());
        const QRect button(f.SpeedButton10->mapToGlobal(QPoint(0, 0)), f.SpeedButton10->size());
        QVERIFY2(f.PopupMenu1->geometry().intersects(button.adjusted(-40, -40, 40, 40)),
                 "the menu opens beside the focused control");
        f.PopupMenu1->close();
        QVERIFY(h.boxes.isEmpty());
    }

    // Every shortcut of the window is in the help page's keyboard section,
    // alone ("<b>F5</b>") or in a range ("<b>Alt+1</b> … <b>Alt+5</b>").
    void helpPageListsEveryShortcut()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        QFile page(QStringLiteral(TONOLAD_SOURCE_DIR "/help/tonola.htm"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        const qsizetype from = text.indexOf(QStringLiteral("name=\"klaviatura\""));
        QVERIFY(from >= 0);
        const QString section = text.mid(from, text.indexOf(QStringLiteral("<h3"), from) - from);
        const QRegularExpression range(QStringLiteral("<b>([A-Za-z]+)\\+(\\d)</b> … <b>\\1\\+(\\d)</b>"));

        const QList<QShortcut*> shortcuts = f.findChildren<QShortcut*>();
        QVERIFY(shortcuts.size() >= 10);
        for (const QShortcut* shortcut : shortcuts) {
            const QString key = shortcut->key().toString(QKeySequence::PortableText);
            bool listed = section.contains(QStringLiteral("<b>%1</b>").arg(key));
            for (auto m = range.globalMatch(section); m.hasNext() && !listed;) {
                const QRegularExpressionMatch r = m.next();
                const QStringList parts = key.split(QLatin1Char('+'));
                listed = parts.size() == 2 && parts[0] == r.captured(1) && parts[1].size() == 1 &&
                         parts[1] >= r.captured(2) && parts[1] <= r.captured(3);
            }
            QVERIFY2(listed, qPrintable(key));
        }
    }

    // Every control of the window that acts has a name and a role that says
    // what it is (never the nameless "client" of a plain widget).
    void everyActingControlIsNamed()
    {
        WindowHarness h;
        h.WriteSettings(ExampleSettings());
        TForm1& f = h.Create();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QList<QAccessibleInterface*> all;
        Collect(QAccessible::queryAccessibleInterface(&f), all);
        int acting = 0;
        for (QAccessibleInterface* node : all) {
            const QAccessibleActionInterface* actions = node->actionInterface();
            QStringList names = actions ? actions->actionNames() : QStringList();
            names.removeAll(QAccessibleActionInterface::setFocusAction());
            const bool acts = !names.isEmpty() || node->state().editable || node->role() == QAccessible::SpinBox;
            if (!acts)
                continue;
            ++acting;
            const QString what = node->object()->objectName();
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(), qPrintable(what));
            QVERIFY2(node->role() != QAccessible::Client && node->role() != QAccessible::NoRole, qPrintable(what));
        }
        // The 19 buttons, 6 up-downs, 2 boxes and 6 fields at the least.
        QVERIFY(acting >= 33);
        QVERIFY(Named(&f, "Пила спадающая, канал 2") != nullptr);
    }
};

QTEST_MAIN(KeyboardAccessTest)
#include "ui_keyboard_access_test.moc"

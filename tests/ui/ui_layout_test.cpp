// The main window as built by its constructor, before FormCreate: every control
// with its name, kind, parent, place, size, hint, font and initial state, the
// tab order, and the handlers its events reach.
//
// Set TONOLAD_LAYOUT_SCREENSHOT to a file name to also save a picture of the window.
#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "engine/parameter_block.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/form1.h"
#include "ui/message_boxes.h"

using namespace tonolad;
using namespace tonolad::ui;

namespace {

// Each value but Inherited stands for a size, weight and colour that FactsOf spells out. Inherited
// marks a row whose font is not compared at all, so a panel or up-down with that value passes
// whatever font it carries.
enum class Font { Inherited, Navy, MaroonBold, SmallNavy, ArialNavyBold, SmallGrey, SmallTeal };

// One row of the table that controls() walks. Rows are filled by position, so the order of the
// fields is part of the table's format: inserting a field in the middle shifts the meaning of the
// values that follow it in the rows. The defaults let a row stop after the last value that differs
// from the usual.
struct Expected {
    // Serves twice: as the object name to search for in the window and, through M, as the spelling
    // of the member that must point to the same control.
    const char* name;
    // Fetches the control from a given window. It is a function rather than a pointer because the
    // table is a constant, while init() builds a new TForm1 for each test.
    QWidget* (*member)(TForm1&);
    // Compared with the meta-object's class name, which includes the namespaces. A control whose
    // class lacks its own Q_OBJECT would report its base class and fail here.
    const char* className;
    const char* parent; // nullptr: the window
    QRect geometry;     // for labels only the place counts: they size themselves
    // For a label, null means that the wording is not compared and the caption merely has to be
    // non-empty, as for Label2. For a button, null and "" both match an empty caption.
    const char* text = nullptr;
    // Null demands an empty tooltip on the control itself; that a panel's hint shows in its place
    // is tested in hintsShown().
    const char* hint = nullptr;
    Font font = Font::Inherited;
    bool enabled = true;
    bool hidden = false;
    bool checked = false;
    // Read for up-downs alone. A button row that gives a picture size still has to write these out
    // as 0, 100, 0, 1, since glyph comes after them.
    int min = 0, max = 100, position = 0, increment = 1; // up-downs
    // Left out, this is an invalid QSize, which controls() turns into 0 x 0 for a button, meaning
    // no picture.
    QSize glyph = {};                                    // picture size of a speed button or Image4
};

// Expands to two initialisers, name and member, so that a row cannot pair a control's name with
// another control's pointer. M(Edit1) gives "Edit1" and a lambda returning f.Edit1. The explicit
// return type is needed because the members have derived types, while the field holds a function
// returning QWidget*.
#define M(n) #n, [](TForm1& f) -> QWidget* { return f.n; }

// Full class names as the meta-objects report them, shared by the rows to keep them short. Class
// names needed by a single row are written out there.
const char kPanel[] = "tonolad::ui::Panel", kButton[] = "tonolad::ui::SpeedButton", kEdit[] = "tonolad::ui::Edit",
           kLabel[] = "tonolad::ui::Label", kUpDown[] = "tonolad::ui::UpDown", kBox[] = "tonolad::ui::CheckBox",
           kBar[] = "tonolad::ui::Bar";

// clang-format off
const Expected kExpected[] = {
    {M(Panel12), kPanel, nullptr, {3, 5, 38, 92}, nullptr, "Шаг изменения частоты"},
    {M(Panel3), kPanel, nullptr, {44, 5, 94, 92}},
    {M(Panel4), kPanel, nullptr, {140, 5, 125, 44}},
    {M(Panel5), kPanel, nullptr, {140, 53, 125, 44}},
    {M(Panel1), kPanel, nullptr, {268, 5, 101, 44}, nullptr, "Частота первого (левого) канала"},
    {M(Panel6), kPanel, nullptr, {268, 53, 101, 44}, nullptr, "Частота второго (правого) канала"},
    {M(Panel10), kPanel, nullptr, {371, 5, 27, 92}, nullptr, "Шаг изменения частоты"},
    {M(Panel2), kPanel, nullptr, {400, 5, 57, 44}, nullptr, "Амплитуда первого (левого) канала"},
    {M(Panel7), kPanel, nullptr, {400, 53, 57, 44}, nullptr, "Амплитуда второго (правого) канала"},
    {M(Panel11), kPanel, nullptr, {459, 5, 27, 92}, nullptr, "Шаг изменения амплитуды"},
    {M(GroupBox4), "tonolad::ui::GroupBox", nullptr, {488, 0, 225, 49}},
    {M(Panel8), kPanel, nullptr, {488, 53, 225, 44}, nullptr, "Свип-режим"},

    {M(SpeedButton5), kButton, "Panel12", {7, 6, 23, 22}, "?", "Помощь (F1)", Font::MaroonBold},
    {M(SpeedButton3), kButton, "Panel12", {7, 35, 23, 22}, "", "Настройка ЗК по выходу", Font::MaroonBold,
     true, false, false, 0, 100, 0, 1, {19, 19}},
    {M(SpeedButton4), kButton, "Panel12", {7, 63, 23, 22}, "", "Перезапуск генератора", Font::MaroonBold,
     true, false, false, 0, 100, 0, 1, {32, 16}},

    {M(SpeedButton21), kButton, "Panel3", {7, 8, 61, 38}, "", "Включить зависимый режим", Font::MaroonBold,
     true, false, false, 0, 100, 0, 1, {43, 27}},
    {M(CheckBox1), kBox, "Panel3", {73, 57, 17, 17}, "", "Второй (правый) канал вкл."},
    {M(CheckBox2), kBox, "Panel3", {73, 10, 17, 17}, "", "Первый (левый) канал вкл.", Font::Inherited,
     true, false, true},
    {M(Panel9), kPanel, "Panel3", {6, 52, 61, 29}},
    {M(SpeedButton6), kButton, "Panel9", {3, 5, 16, 20}, ">", "Изменить сдвиг", Font::Navy},
    {M(Edit3), kEdit, "Panel9", {18, 4, 25, 21}, "",
     "Сдвиг фазы второго канала относительно первого. После ввода нажать Enter.", Font::Navy, false},
    {M(Label3), kLabel, "Panel9", {46, 12, 0, 0}, "гр", nullptr, Font::Navy},

    {M(SpeedButton1), kButton, "Panel4", {2, 7, 23, 22}, "", "Синус", Font::MaroonBold, true, false, false,
     0, 100, 0, 1, {16, 16}},
    {M(SpeedButton7), kButton, "Panel4", {26, 7, 23, 22}, "", "Меандр", Font::MaroonBold, true, false, false,
     0, 100, 0, 1, {16, 16}},
    {M(SpeedButton8), kButton, "Panel4", {50, 7, 23, 22}, "", "Треугольник", Font::MaroonBold, true, false,
     false, 0, 100, 0, 1, {16, 16}},
    {M(SpeedButton9), kButton, "Panel4", {74, 7, 23, 22}, "", "Пила нарастающая", Font::MaroonBold, true,
     false, false, 0, 100, 0, 1, {16, 16}},
    {M(SpeedButton10), kButton, "Panel4", {98, 7, 23, 22}, "", "Пила спадающая", Font::MaroonBold, true,
     false, false, 0, 100, 0, 1, {16, 16}},
    {M(Shape1), kBar, "Panel4", {5, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape2), kBar, "Panel4", {29, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape3), kBar, "Panel4", {53, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape4), kBar, "Panel4", {77, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape5), kBar, "Panel4", {100, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(SpeedButton11), kButton, "Panel5", {2, 7, 23, 22}, "", "Синус", Font::MaroonBold, true, false, false,
     0, 100, 0, 1, {16, 16}},
    {M(SpeedButton12), kButton, "Panel5", {26, 7, 23, 22}, "", "Меандр", Font::MaroonBold, true, false, false,
     0, 100, 0, 1, {16, 16}},
    {M(SpeedButton13), kButton, "Panel5", {50, 7, 23, 22}, "", "Треугольник", Font::MaroonBold, true, false,
     false, 0, 100, 0, 1, {16, 16}},
    {M(SpeedButton14), kButton, "Panel5", {74, 7, 23, 22}, "", "Пила нарастающая", Font::MaroonBold, true,
     false, false, 0, 100, 0, 1, {16, 16}},
    {M(SpeedButton15), kButton, "Panel5", {98, 7, 23, 22}, "", "Пила спадающая", Font::MaroonBold, true,
     false, false, 0, 100, 0, 1, {16, 16}},
    {M(Shape6), kBar, "Panel5", {5, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape7), kBar, "Panel5", {29, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape8), kBar, "Panel5", {53, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape9), kBar, "Panel5", {77, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},
    {M(Shape10), kBar, "Panel5", {100, 31, 17, 5}, nullptr, nullptr, Font::Inherited, true, true},

    {M(SpeedButton2), kButton, "Panel1", {4, 12, 16, 20}, ">", "Задать частоту в окне", Font::Navy},
    {M(Edit1), kEdit, "Panel1", {19, 11, 39, 21}, "", "Частота. После ввода нажать Enter.", Font::Navy, false},
    {M(Label1), kLabel, "Panel1", {60, 16, 0, 0}, "Гц", nullptr, Font::Navy},
    {M(UpDown2), kUpDown, "Panel1", {76, 8, 16, 26}, nullptr, "Частота больше/меньше", Font::Inherited, true,
     false, false, 1, 22000, 1, 1},
    {M(SpeedButton16), kButton, "Panel6", {4, 12, 16, 20}, ">", "Задать частоту в окне", Font::Navy},
    {M(Edit2), kEdit, "Panel6", {19, 11, 39, 21}, "", "Частота. После ввода нажать Enter.", Font::Navy, false},
    {M(Label6), kLabel, "Panel6", {60, 16, 0, 0}, "Гц", nullptr, Font::Navy},
    {M(UpDown3), kUpDown, "Panel6", {76, 8, 16, 26}, nullptr, "Частота больше/меньше", Font::Inherited, true,
     false, false, 1, 22000, 1, 1},

    {M(Label4), kLabel, "Panel2", {3, 14, 0, 0}, "L4", nullptr, Font::Navy},
    {M(Label13), kLabel, "Panel2", {21, 14, 0, 0}, "%", nullptr, Font::Navy},
    {M(UpDown4), kUpDown, "Panel2", {32, 8, 16, 26}, nullptr, "Амплитуда больше/меньше", Font::Inherited, true,
     false, false, 0, 100, 1, 1},
    {M(Label8), kLabel, "Panel7", {3, 14, 0, 0}, "L8", nullptr, Font::Navy},
    {M(Label14), kLabel, "Panel7", {21, 14, 0, 0}, "%", nullptr, Font::Navy},
    {M(UpDown6), kUpDown, "Panel7", {32, 8, 16, 26}, nullptr, "Амплитуда больше/меньше", Font::Inherited, true,
     false, false, 0, 100, 1, 1},

    {M(UpDown1), kUpDown, "Panel10", {4, 32, 16, 26}, nullptr, "Шаг изменения частоты больше/меньше",
     Font::Inherited, true, false, false, 0, 3, 0, 1},
    {M(Label5), kLabel, "Panel10", {5, 63, 0, 0}, "L5", "Шаг изменения частоты, Гц", Font::SmallNavy},
    {M(UpDown5), kUpDown, "Panel11", {4, 34, 16, 26}, nullptr, "Шаг изменения амплитуды больше/меньше",
     Font::Inherited, true, false, false, 0, 1, 0, 1},
    {M(Label7), kLabel, "Panel11", {8, 63, 0, 0}, "L7", "Шаг изменения амплитуды, %", Font::SmallNavy},

    {M(Image4), "tonolad::ui::Picture", "GroupBox4", {56, 12, 105, 25}, nullptr, nullptr, Font::Inherited, true,
     false, false, 0, 100, 0, 1, {103, 27}},
    {M(Label11), kLabel, "GroupBox4", {156, 12, 0, 0}, "ТМ", nullptr, Font::SmallTeal},
    {M(Label15), kLabel, "GroupBox4", {172, 37, 0, 0}, "Версия 3.3", nullptr, Font::SmallGrey},
    {M(Label2), kLabel, "GroupBox4", {3, 37, 0, 0}, nullptr, nullptr, Font::SmallGrey},

    {M(SpeedButton18), kButton, "Panel8", {4, 3, 23, 37}, "f<", "Нарастание частоты/амплитуды",
     Font::ArialNavyBold},
    {M(Edit4), kEdit, "Panel8", {32, 3, 30, 19}, "", "Начальное значение", Font::SmallNavy},
    {M(Label9), kLabel, "Panel8", {65, 8, 0, 0}, "Гц", nullptr, Font::SmallNavy},
    {M(Edit6), kEdit, "Panel8", {88, 3, 26, 19}, "", "Шаг", Font::SmallNavy},
    {M(Label12), kLabel, "Panel8", {116, 8, 0, 0}, "Окт", nullptr, Font::SmallNavy},
    {M(Edit5), kEdit, "Panel8", {139, 3, 39, 19}, "", "Конечное значение", Font::SmallNavy},
    {M(Label10), kLabel, "Panel8", {180, 8, 0, 0}, "Гц", nullptr, Font::SmallNavy},
    {M(ProgressBar1), "tonolad::ui::ProgressBar", "Panel8", {32, 24, 162, 16}},
    {M(SpeedButton17), kButton, "Panel8", {198, 3, 23, 37}, "", "Запустить", Font::MaroonBold, true, false,
     false, 0, 100, 0, 1, {17, 17}},
};
// clang-format on

#undef M

// What a Font value means in numbers. The size is in pixels, not points, so the expected value
// does not depend on the screen's resolution.
struct FontFacts {
    int pixelSize;
    bool bold;
    QColor colour;
};

// Translates a table font into the facts that controls() compares. The switch has no default
// branch, which lets a compiler warn when a new Font value is added without its facts.
FontFacts FactsOf(Font font)
{
    const QColor navy(0, 0, 0x80), maroon(0x80, 0, 0), grey(0x80, 0x80, 0x80), teal(0, 0x80, 0x80);
    switch (font) {
    case Font::Navy: return {11, false, navy};
    case Font::MaroonBold: return {11, true, maroon};
    case Font::SmallNavy: return {9, false, navy};
    case Font::ArialNavyBold: return {13, true, navy};
    case Font::SmallGrey: return {8, false, grey};
    case Font::SmallTeal: return {9, false, teal};
    case Font::Inherited: break;
    }
    // Reached for Inherited. The colour is left invalid because such a row expects none;
    // controls() skips these rows before calling this function.
    return {11, false, QColor()};
}

} // namespace

// Qt Test runs each private slot as a test of its own, with init() before and cleanup() after it.
// Tests may therefore change the window freely, and none may rely on what an earlier one left
// behind.
class LayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> form_;
    // Registered by address in init(), so it has to stay alive until cleanup() withdraws it. Being
    // a member of the test object, it outlives each single window.
    MessageBoxRecorder recorder_;
    // Message boxes reported during the current test, one "kind: text" entry each;
    // eventsReachTheirHandlers() requires it to be empty at the end.
    QStringList boxes_;

private slots:
    // The order matters: the parameter block is reset and the recorder is in place before the
    // window is built, so the constructor starts from known parameters and a box it reports is
    // already caught.
    void init()
    {
        // The block is reached through a global function and outlives the window. Without the
        // reset, a waveform or linked mode set by one test could carry over into the next.
        Params().Reset();
        boxes_.clear();
        recorder_.onBox = [this](const QString& kind, const QString& text) { boxes_ << kind + ": " + text; };
        SetMessageBoxRecorder(&recorder_);
        form_ = std::make_unique<TForm1>();
    }

    // Undoes init() in reverse: the window goes first, while the recorder is still registered, so
    // its destructor runs under the same conditions as the test. Resetting the parameters last
    // also discards changes made during destruction.
    void cleanup()
    {
        form_.reset();
        SetMessageBoxRecorder(nullptr);
        Params().Reset();
    }

    // Checks the window itself rather than its controls: title, fixed size, buttons of the frame,
    // icon, base font, colours and place.
    void window()
    {
        TForm1& f = *form_;
        QCOMPARE(f.objectName(), QString("Form1"));
        QCOMPARE(f.windowTitle(), QString("Тонолад"));
        QCOMPARE(f.size(), QSize(713, 97));
        // Equal minimum and maximum sizes are what fix the window; the later attempt to resize it
        // depends on both.
        QCOMPARE(f.minimumSize(), QSize(713, 97));
        QCOMPARE(f.maximumSize(), QSize(713, 97));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!f.windowIcon().isNull());
        // QIcon may return a smaller picture than asked for but does not enlarge one, so getting
        // the full 16 x 16 shows that the icon really holds a picture of at least that size.
        QCOMPARE(f.windowIcon().pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(f.font().pixelSize(), 11);
        QVERIFY(!f.font().bold());
        // Window and button backgrounds must be one colour, so that panels and buttons blend. The
        // two roles are compared with each other because the actual shade may differ between
        // systems.
        QCOMPARE(f.palette().color(QPalette::Window), f.palette().color(QPalette::Button));
        // Compared before show(), since a window manager is free to place a shown window
        // elsewhere.
        QCOMPARE(f.pos(), QPoint(276, 169));

        // Showing it changes none of that: the window cannot be resized.
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Qt clamps the request to the minimum and maximum, so 900 x 200 comes back as 713 x 97.
        f.resize(900, 200);
        QCOMPARE(f.size(), QSize(713, 97));
        // Runs after the checks of this test because it alters the window: bars shown, texts
        // replaced, controls disabled. The changes end with the window in cleanup().
        if (qEnvironmentVariableIsSet("TONOLAD_LAYOUT_SCREENSHOT")) {
            // The bars drawn too, and the widest values the fields and labels take.
            for (Bar* bar : f.findChildren<Bar*>()) bar->show();
            const std::pair<Edit*, const char*> texts[] = {{f.Edit1, "22000"}, {f.Edit2, "1000"},
                                                           {f.Edit3, "-180"},  {f.Edit4, "20000"},
                                                           {f.Edit5, "22000"}, {f.Edit6, "0.01"}};
            for (auto [edit, text] : texts) edit->setText(text);
            const std::pair<Label*, const char*> captions[] = {
                {f.Label4, "100"}, {f.Label8, "100"}, {f.Label5, "1000"}, {f.Label7, "10"}};
            for (auto [label, text] : captions) label->setCaption(text);
            // With the range 0 to 100 that barsAndProgress() checks, 40 draws the bar partly
            // filled, so both its filled and empty parts can be seen in the picture.
            f.ProgressBar1->setPosition(40);
            const QString file = qEnvironmentVariable("TONOLAD_LAYOUT_SCREENSHOT");
            f.grab().save(file);
            // Beside it, the disabled look of every button and field.
            for (QWidget* w : f.findChildren<QWidget*>())
                if (qobject_cast<SpeedButton*>(w) || qobject_cast<Edit*>(w) || qobject_cast<UpDown*>(w))
                    w->setEnabled(false);
            // The second picture goes into the same directory: "out/main.png" leads to
            // "out/disabled-main.png". A bare "main.png" has the path ".", which gives
            // "./disabled-main.png".
            f.grab().save(QFileInfo(file).path() + "/disabled-" + QFileInfo(file).fileName());
        }
    }

    // Compares the window with kExpected in both directions: the count catches a named control
    // that has no row, and the loop catches a row whose control is absent, doubled or different. A
    // failed check leaves the function at once, so one run reports the first difference.
    void controls()
    {
        TForm1& f = *form_;
        const auto all = f.findChildren<QWidget*>();
        // Counts what the layout named. Unnamed widgets and those whose names begin with "qt_",
        // the prefix Qt gives to its internal helpers, are left out; otherwise a helper inside a
        // standard control would upset the total.
        int named = 0;
        for (QWidget* w : all)
            if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) ++named;
        // Every control of the layout, and no other named one.
        QCOMPARE(named, int(std::size(kExpected)));

        for (const Expected& e : kExpected) {
            const QString name = QString::fromLatin1(e.name);
            const auto found = f.findChildren<QWidget*>(name);
            // Exactly one match is required: none means the object name is missing, and two would
            // make a search by name ambiguous.
            QVERIFY2(found.size() == 1, qPrintable(name));
            QWidget* w = found.first();
            // The object name and the class member are set separately, so they could point to
            // different controls. This ties the two together.
            QVERIFY2(e.member(f) == w, qPrintable(name + ": member"));
            QCOMPARE(QString(w->metaObject()->className()), QString(e.className));
            // The immediate parent counts, not just any ancestor: SpeedButton6 has to sit in
            // Panel9, and sitting directly in Panel3 would fail.
            QWidget* parent = w->parentWidget();
            if (e.parent)
                QCOMPARE(parent->objectName(), QString(e.parent));
            else
                QVERIFY2(parent == &f, qPrintable(name + ": parent"));

            // Labels are treated apart because their size follows from the font in use. Label1 is
            // expected at (60, 16), and the zero width and height in its row are never compared.
            if (auto* label = qobject_cast<Label*>(w)) {
                QCOMPARE(w->pos(), e.geometry.topLeft());
                // Sized to its text, and inside its container.
                QCOMPARE(w->size(), label->sizeHint());
                QVERIFY2(parent->rect().contains(w->geometry()), qPrintable(name + ": outside its container"));
            } else {
                // Place and size are relative to the parent, so moving a panel does not change the
                // rows of the controls inside it.
                QCOMPARE(w->geometry(), e.geometry);
            }

            QCOMPARE(w->toolTip(), e.hint ? QString(e.hint) : QString());
            // isEnabled() is also false for a control inside a disabled container, so an enabled
            // child confirms its panels too.
            QCOMPARE(w->isEnabled(), e.enabled);
            // isHidden() tells whether the control itself was hidden. isVisible() would be false
            // for each control here, because this test never shows the window.
            QCOMPARE(w->isHidden(), e.hidden);

            if (e.font != Font::Inherited) {
                const FontFacts facts = FactsOf(e.font);
                QCOMPARE(w->font().pixelSize(), facts.pixelSize);
                QCOMPARE(w->font().bold(), facts.bold);
                // QFontInfo describes the font the system really picked. If neither an exact match
                // nor the requested family comes back, another face was substituted, and widths
                // measured with it would mean little.
                QVERIFY2(QFontInfo(w->font()).exactMatch() || QFontInfo(w->font()).family() == w->font().family(),
                         qPrintable(name + ": font face not installed"));
                // The text colour lies in a different palette role for each kind of control, so
                // the role has to be chosen first. The Active group is named explicitly because
                // Edit1 to Edit3 start disabled, and the current group would give their greyed
                // colour.
                const QPalette::ColorRole role = qobject_cast<SpeedButton*>(w) ? QPalette::ButtonText
                                                 : qobject_cast<Edit*>(w)      ? QPalette::Text
                                                                               : QPalette::WindowText;
                QCOMPARE(w->palette().color(QPalette::Active, role), facts.colour);
            }

            if (auto* button = qobject_cast<SpeedButton*>(w)) {
                QCOMPARE(button->caption(), QString(e.text));
                // A button without a picture must report 0 x 0. SpeedButton5 has a caption and no
                // glyph size in its row, so 0 x 0 is expected; SpeedButton4 asks for 32 x 16.
                QCOMPARE(button->glyph().size(), e.glyph.isValid() ? e.glyph : QSize(0, 0));
                QCOMPARE(button->focusPolicy(), Qt::TabFocus); // Tab reaches it, a click does not focus it
            } else if (auto* label = qobject_cast<Label*>(w)) {
                // The null text of Label2 skips this comparison, and the next check still demands
                // some caption.
                if (e.text) QCOMPARE(label->caption(), QString(e.text));
                QVERIFY2(!label->caption().isEmpty(), qPrintable(name));
            } else if (auto* edit = qobject_cast<Edit*>(w)) {
                QVERIFY(edit->text().isEmpty());
                QCOMPARE(edit->maxLength(), 32767); // no limit of our own
                QVERIFY2(edit->onKeyPress != nullptr, qPrintable(name + ": no key handler"));
            } else if (auto* upDown = qobject_cast<UpDown*>(w)) {
                // The limits matter as much as the start: UpDown2 runs from 1 to 22000 and begins
                // at 1, while UpDown1 runs from 0 to 3 and begins at 0.
                QCOMPARE(upDown->minimum(), e.min);
                QCOMPARE(upDown->maximum(), e.max);
                QCOMPARE(upDown->position(), e.position);
                QCOMPARE(upDown->increment(), e.increment);
            } else if (auto* box = qobject_cast<CheckBox*>(w)) {
                QCOMPARE(box->isChecked(), e.checked);
                QVERIFY(box->text().isEmpty());
            } else if (auto* picture = qobject_cast<Picture*>(w)) {
                // The picture measures 103 x 27 and its control 105 x 25, so scaling to fit would
                // distort it. It has to keep its own size.
                QCOMPARE(picture->pixmap().size(), e.glyph);
                QVERIFY(!picture->hasScaledContents());
            }
        }
    }

    // Covers what the table has no columns for: the colours of the bars, the range of the progress
    // bar and the starting state of the phase panel.
    void barsAndProgress()
    {
        TForm1& f = *form_;
        // The bars lie in two panels: Shape1 to Shape5 in Panel4 and Shape6 to Shape10 in Panel5.
        // Each group has one colour, dark green and dark red, which tells the channels apart.
        const Bar* channel1[] = {f.Shape1, f.Shape2, f.Shape3, f.Shape4, f.Shape5};
        const Bar* channel2[] = {f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10};
        for (const Bar* bar : channel1) {
            QCOMPARE(bar->colour(), QColor(0, 0x80, 0));
            QVERIFY(bar->isHidden());
        }
        for (const Bar* bar : channel2) {
            QCOMPARE(bar->colour(), QColor(0x80, 0, 0));
            QVERIFY(bar->isHidden());
        }
        QCOMPARE(f.ProgressBar1->minimum(), 0);
        QCOMPARE(f.ProgressBar1->maximum(), 100);
        QCOMPARE(f.ProgressBar1->position(), 0);
        QVERIFY(!f.ProgressBar1->isTextVisible());
        // The layout shows the phase panel; only the applied controls hide it.
        QVERIFY(!f.Panel9->isHidden());
    }

    // Every caption fits its control in the fonts actually used.
    void captionsFit()
    {
        TForm1& f = *form_;
        for (SpeedButton* button : f.findChildren<SpeedButton*>()) {
            // Buttons that show a picture have an empty caption, and there is nothing to measure.
            if (button->caption().isEmpty()) continue;
            const QFontMetrics metrics(button->font());
            // Leaves 4 pixels for the frame. The "f<" of SpeedButton18 may take up to 19 of its 23
            // pixels, and a ">" button, 16 wide, leaves 12.
            QVERIFY2(metrics.horizontalAdvance(button->caption()) <= button->width() - 4,
                     qPrintable(button->objectName()));
            QVERIFY2(metrics.height() <= button->height() - 2, qPrintable(button->objectName()));
        }
        // The same rule for the fields, by height alone, since their contents are typed in: a
        // field 19 pixels high needs a font no taller than 15.
        for (Edit* edit : f.findChildren<Edit*>())
            QVERIFY2(QFontMetrics(edit->font()).height() <= edit->height() - 4, qPrintable(edit->objectName()));
        // Labels that must not run into their neighbours.
        const std::pair<QWidget*, QWidget*> rightNeighbours[] = {
            {f.Label4, f.Label13}, {f.Label13, f.UpDown4}, {f.Label8, f.Label14}, {f.Label14, f.UpDown6},
            {f.Label1, f.UpDown2}, {f.Label6, f.UpDown3},  {f.Label3, nullptr},   {f.Label9, f.Edit6},
            {f.Label12, f.Edit5},  {f.Label10, f.SpeedButton17}, {f.Label2, f.Label15},
        };
        // The two labels of a pair share a container, so their x values can be compared directly.
        // right() is the last pixel the label covers, so touching is allowed: Label4 starts at 3
        // and Label13 at 21, which permits a width of 18. Without a neighbour the limit is the
        // container's width, 61 for Label3.
        for (auto [label, neighbour] : rightNeighbours) {
            const int limit = neighbour ? neighbour->x() : label->parentWidget()->width();
            QVERIFY2(label->geometry().right() < limit, qPrintable(label->objectName()));
        }
    }

    // A control without a hint of its own shows its panel's.
    void hintsShown()
    {
        TForm1& f = *form_;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Label1 and Label13 have no hint in the table, so the text must come from Panel1 and
        // Panel2. UpDown2 and Label5 have their own, which must win over that of the panel.
        const std::pair<QWidget*, const char*> cases[] = {
            {f.Label1, "Частота первого (левого) канала"},
            {f.Label13, "Амплитуда первого (левого) канала"},
            {f.UpDown2, "Частота больше/меньше"},
            {f.Label5, "Шаг изменения частоты, Гц"},
            {f.Panel12, "Шаг изменения частоты"},
        };
        for (auto [w, hint] : cases) {
            const QPoint at(2, 2);
            // Imitates the mouse resting on the control, without moving the real pointer. Sending
            // through QApplication matters: when a widget leaves a tooltip event unaccepted, it is
            // QApplication that offers it to the parent, and this is how a panel's hint is found.
            QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
            QApplication::sendEvent(w, &event);
            // Polls for a while instead of comparing once, because tooltips appear and disappear
            // with a delay.
            QTRY_COMPARE(QToolTip::text(), QString(hint));
            QToolTip::hideText();
        }
    }

    void tabOrder()
    {
        // Qt links the widgets of a window in a ring. The walk starts at Edit1 and stops on coming
        // back to it, so the expected list must begin with Edit1 too. Widgets that Tab does not
        // stop at and the window itself are passed over; disabled fields stay in, because the
        // focus policy is examined and not the enabled state.
        TForm1& f = *form_;
        QStringList chain;
        QWidget* start = f.Edit1;
        QWidget* w = start;
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && f.isAncestorOf(w)) chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != start);
        // GroupBox4, Panel1, Panel2, Panel3 (with Panel9), Panel4 to Panel8, Panel10 to Panel12;
        // then the buttons and up-downs as a reader meets them: channel 1,
        // channel 2, linked mode, the sweep, the steps and the buttons on the left.
        QCOMPARE(chain, QStringList({"Edit1",         "CheckBox1",     "CheckBox2",     "Edit3",
                                     "Edit2",         "Edit4",         "Edit5",         "Edit6",
                                     "SpeedButton1",  "SpeedButton7",  "SpeedButton8",  "SpeedButton9",
                                     "SpeedButton10", "SpeedButton2",  "UpDown2",       "UpDown4",
                                     "SpeedButton11", "SpeedButton12", "SpeedButton13", "SpeedButton14",
                                     "SpeedButton15", "SpeedButton16", "UpDown3",       "UpDown6",
                                     "SpeedButton21", "SpeedButton6",  "SpeedButton18", "SpeedButton17",
                                     "UpDown1",       "UpDown5",       "SpeedButton5",  "SpeedButton3",
                                     "SpeedButton4"}));
    }

    // The events reach the handlers the layout names; only handlers without
    // side effects outside the window and the parameter block are run here.
    void eventsReachTheirHandlers()
    {
        TForm1& f = *form_;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        // Texts that the applied controls can read, as the settings would leave them.
        const std::pair<Edit*, const char*> texts[] = {{f.Edit1, "440"}, {f.Edit2, "880"}, {f.Edit3, "90"},
                                                       {f.Edit4, "100"}, {f.Edit5, "1000"}, {f.Edit6, "1"}};
        // Setting the text works on disabled fields as well, so Edit1 to Edit3 can be filled
        // before they are opened.
        for (auto [edit, text] : texts) edit->setText(text);

        // The ">" buttons open their own field.
        const std::pair<SpeedButton*, Edit*> opens[] = {
            {f.SpeedButton2, f.Edit1}, {f.SpeedButton16, f.Edit2}, {f.SpeedButton6, f.Edit3}};
        // Each field is checked as closed before the click, which shows that the button opened it
        // and that no earlier button did so by mistake.
        for (auto [button, edit] : opens) {
            QVERIFY(!edit->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(edit->isEnabled(), qPrintable(button->objectName()));
        }
        // Esc closes a field; in a sweep field it closes Edit1, whose handler they share.
        QTest::keyClick(f.Edit2, Qt::Key_Escape);
        QVERIFY(!f.Edit2->isEnabled());
        QTest::keyClick(f.Edit3, Qt::Key_Escape);
        QVERIFY(!f.Edit3->isEnabled());
        for (Edit* sweepField : {f.Edit4, f.Edit5, f.Edit6}) {
            // Opened again on each round, since the Esc of the previous round closed it; otherwise
            // the check below would pass without the handler having run.
            f.Edit1->setEnabled(true);
            QTest::keyClick(sweepField, Qt::Key_Escape);
            QVERIFY2(!f.Edit1->isEnabled(), qPrintable(sweepField->objectName()));
            QVERIFY(sweepField->isEnabled());
        }
        QTest::keyClick(f.Edit1, Qt::Key_Escape);

        // Waveform buttons choose their channel's code.
        const std::pair<SpeedButton*, int> channel1[] = {{f.SpeedButton1, 1}, {f.SpeedButton7, 2},
                                                        {f.SpeedButton8, 3}, {f.SpeedButton9, 4},
                                                        {f.SpeedButton10, 5}};
        const std::pair<SpeedButton*, int> channel2[] = {{f.SpeedButton11, 1}, {f.SpeedButton12, 2},
                                                        {f.SpeedButton13, 3}, {f.SpeedButton14, 4},
                                                        {f.SpeedButton15, 5}};
        for (auto [button, code] : channel1) {
            QTest::mouseClick(button, Qt::LeftButton);
            // The block is read afresh after each click. As the expected code differs from button
            // to button, a value left by the previous click cannot pass for the new one.
            QVERIFY2(Params().Copy().Wave1 == code, qPrintable(button->objectName()));
        }
        for (auto [button, code] : channel2) {
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(Params().Copy().Wave2 == code, qPrintable(button->objectName()));
        }

        // Step selectors and amplitude up-downs update their labels.
        f.UpDown1->step(UpDownButton::Up);
        QCOMPARE(f.Label5->caption(), QString("10"));
        QCOMPARE(f.UpDown2->increment(), 10);
        // Has to precede the step of UpDown4 below: with the increment now 10, that one goes from
        // 1 to 11, whereas with the initial increment of 1 it would show 2.
        f.UpDown5->step(UpDownButton::Up);
        QCOMPARE(f.Label7->caption(), QString("10"));
        QCOMPARE(f.UpDown4->increment(), 10);
        f.UpDown4->step(UpDownButton::Up);
        QCOMPARE(f.Label4->caption(), QString("11"));
        // UpDown6 starts at 1 and its minimum is 0, so a step down must end at 0 and not below it.
        f.UpDown6->step(UpDownButton::Down);
        QCOMPARE(f.Label8->caption(), QString("0"));

        // The mode button switches to linked mode and back.
        QTest::mouseClick(f.SpeedButton21, Qt::LeftButton);
        QVERIFY(Params().Copy().Linked);
        // The hint names what the next click will do, not the present state. Before the first
        // click it offered the linked mode, as the table expects.
        QCOMPARE(f.SpeedButton21->hint(), QString("Включить независимый режим"));
        QTest::mouseClick(f.SpeedButton21, Qt::LeftButton);
        QVERIFY(!Params().Copy().Linked);

        // The remaining ones would restart the generator, open the help or the
        // mixer, or start a sweep: for them only the binding itself is checked.
        for (SpeedButton* button : {f.SpeedButton3, f.SpeedButton4, f.SpeedButton5, f.SpeedButton17,
                                    f.SpeedButton18})
            QVERIFY2(QObject::disconnect(button, &SpeedButton::clicked, nullptr, nullptr),
                     qPrintable(button->objectName()));
        for (UpDown* upDown : {f.UpDown2, f.UpDown3})
            QVERIFY2(QObject::disconnect(upDown, &UpDown::clicked, nullptr, nullptr),
                     qPrintable(upDown->objectName()));
        for (CheckBox* box : {f.CheckBox1, f.CheckBox2})
            QVERIFY2(QObject::disconnect(box, &CheckBox::stateClicked, nullptr, nullptr),
                     qPrintable(box->objectName()));
        // Nothing above went wrong enough to show a box.
        QVERIFY2(boxes_.isEmpty(), qPrintable(boxes_.join("; ")));
    }
};

// Supplies main(), which creates the QApplication and runs the test slots. The class is declared
// in a source file rather than a header, so its generated meta-object code has to be included
// below, after the declaration.
QTEST_MAIN(LayoutTest)
#include "ui_layout_test.moc"

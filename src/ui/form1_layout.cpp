// The main window as the user first sees it: every control with its place, size,
// text, hint, font, picture and initial state, and the handler of each event.
// All of it comes from the one table below; BuildLayout only walks it.
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <algorithm>
#include <variant>
#include <vector>

#include "engine/derive_parameters.h"
#include "ui/controls.h"
#include "ui/fonts.h"
#include "ui/form1.h"
#include "ui/handler_guard.h"
#include "ui/pictures.h"
#include "ui/server_format_watch.h"

// The pictures are compiled into this static library; naming their initialiser
// here keeps the linker from dropping them.
static void InitPictures()
{
    // The macro declares a function where it is expanded, so it has to stand outside any
    // namespace. That is why this helper comes before tonolad::ui opens.
    Q_INIT_RESOURCE(pictures);
}

namespace tonolad::ui {

namespace {

// Where a control is kept in the window; the member's type is the control's kind.
using Slot = std::variant<Panel* TForm1::*, GroupBox* TForm1::*, SpeedButton* TForm1::*, Edit* TForm1::*,
                          UpDown* TForm1::*, CheckBox* TForm1::*, Bar* TForm1::*, Label* TForm1::*,
                          ProgressBar* TForm1::*, Picture* TForm1::*>;
using Click = void (TForm1::*)();
using ArrowClick = void (TForm1::*)(UpDownButton);
using KeyPress = void (TForm1::*)(char16_t&);
using Handler = std::variant<std::monostate, Click, ArrowClick, KeyPress>;

// Rows may fill this by position, so the field order matters: {0, 3, 0, 1} gives UpDown1 the
// limits 0 and 3, a start at 0 and a step of 1. SetContent reads it for UpDown controls alone.
struct Range {
    int min = 0, max = 100, position = 0, increment = 1;
};

// Written as alpha, red, green, blue. QColor::fromRgb takes the QRgb without its alpha, so the
// bars come out opaque whatever the top byte says. Green marks the Panel4 bars and maroon the
// Panel5 ones.
constexpr QRgb kGreen = 0xFF008000, kMaroon = 0xFF800000;

// One line of the table. Rows use designated initialisers, which C++ accepts only in the order of
// declaration, so moving a field here breaks the rows that name it, and a new one must sit where
// the rows will write it. Fields a row leaves out keep the defaults below.
struct Row {
    Slot slot;
    const char* name;
    // The name of a container whose own row stands earlier in the table, because BuildLayout looks
    // it up among the controls already made.
    const char* parent = nullptr; // nullptr: the window itself
    int x = 0, y = 0, w = 0, h = 0;
    int reach = 0; // labels: the x in the container their text may run up to; 0: their box's right edge
    // Held as UTF-8, like the hint; resource paths and member names are decoded as Latin-1
    // instead.
    const char* text = nullptr;    // caption
    const char* picture = nullptr; // built-in resource
    int glyphs = 1;                // images side by side in the picture
    const char* hint = nullptr;
    FontKind font = FontKind::Window;
    // On a container this number also decides whether its children are reached at all: the
    // tab-order walk descends only into rows with a number of 0 or more, so a panel left at -1
    // takes its whole content out of the chain.
    int tab = -1; // place in its container's tab order; -1: none
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    Range range = {};
    QRgb colour = 0; // bars
    Bevel bevel = Bevel::LoweredRaised;
    // The signature of the assigned method selects the alternative, and that in turn selects how
    // BuildLayout connects it. A row without a handler holds monostate and is connected to
    // nothing.
    Handler handler = {};
};

// Slot and name come from the same token, so they cannot drift apart. The spelling becomes the key
// that parent fields and later lookups use, so renaming a container member means changing the
// parent strings too. It expands to the first two designators and therefore has to open the row.
#define CONTROL(member) .slot = &TForm1::member, .name = #member

constexpr FontKind kNavy = FontKind::Navy, kMaroonBold = FontKind::MaroonBold, kSmallNavy = FontKind::SmallNavy,
                   kArialNavyBold = FontKind::ArialNavyBold, kSmallGrey = FontKind::SmallGrey,
                   kSmallTeal = FontKind::SmallTeal;

// By position: minimum, maximum, starting position, step. UpDown2 and UpDown3 share this one, so
// both channels start from the same frequency limits; the amplitude range below does the same for
// UpDown4 and UpDown6.
constexpr Range kFrequencyRange = {kFrequencyMin, kFrequencyMax, 1, 1};
constexpr Range kAmplitudeRange = {kAmplitudeMin, kAmplitudeMax, 1, 1};

// clang-format off
const Row kLayout[] = {
    // Top-level containers, left to right; `tab` is the window's order over them.
    {CONTROL(Panel12), .x = 3, .y = 5, .w = 38, .h = 92, .hint = "Шаг изменения частоты", .tab = 11},
    {CONTROL(Panel3), .x = 44, .y = 5, .w = 94, .h = 92, .tab = 3},
    {CONTROL(Panel4), .x = 140, .y = 5, .w = 125, .h = 44, .tab = 6},
    {CONTROL(Panel5), .x = 140, .y = 53, .w = 125, .h = 44, .tab = 7},
    {CONTROL(Panel1), .x = 268, .y = 5, .w = 101, .h = 44, .hint = "Частота первого (левого) канала", .tab = 1},
    {CONTROL(Panel6), .x = 268, .y = 53, .w = 101, .h = 44, .hint = "Частота второго (правого) канала", .tab = 4},
    {CONTROL(Panel10), .x = 371, .y = 5, .w = 27, .h = 92, .hint = "Шаг изменения частоты", .tab = 9},
    {CONTROL(Panel2), .x = 400, .y = 5, .w = 57, .h = 44, .hint = "Амплитуда первого (левого) канала", .tab = 2},
    {CONTROL(Panel7), .x = 400, .y = 53, .w = 57, .h = 44, .hint = "Амплитуда второго (правого) канала", .tab = 5},
    {CONTROL(Panel11), .x = 459, .y = 5, .w = 27, .h = 92, .hint = "Шаг изменения амплитуды", .tab = 10},
    {CONTROL(GroupBox4), .x = 488, .y = 0, .w = 225, .h = 49, .tab = 0},
    {CONTROL(Panel8), .x = 488, .y = 53, .w = 225, .h = 44, .hint = "Свип-режим", .tab = 8},

    // Panel12: help, mixer, restart.
    {CONTROL(SpeedButton5), .parent = "Panel12", .x = 7, .y = 6, .w = 23, .h = 22, .text = "?",
     .hint = "Помощь (F1)", .font = kMaroonBold, .handler = &TForm1::SpeedButton5Click},
    {CONTROL(SpeedButton3), .parent = "Panel12", .x = 7, .y = 35, .w = 23, .h = 22, .picture = ":/pictures/mixer.bmp",
     .hint = "Настройка ЗК по выходу", .font = kMaroonBold, .handler = &TForm1::SpeedButton3Click},
    {CONTROL(SpeedButton4), .parent = "Panel12", .x = 7, .y = 63, .w = 23, .h = 22,
     .picture = ":/pictures/restart.bmp", .glyphs = 2, .hint = "Перезапуск генератора", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton4Click},

    // Panel3: mode switch, channel switches (CheckBox2 is channel 1's, in the upper row), phase.
    {CONTROL(SpeedButton21), .parent = "Panel3", .x = 7, .y = 8, .w = 61, .h = 38,
     .picture = ":/pictures/regim1.bmp", .hint = "Включить зависимый режим", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton21Click},
    {CONTROL(CheckBox1), .parent = "Panel3", .x = 73, .y = 57, .w = 17, .h = 17,
     .hint = "Второй (правый) канал вкл.", .tab = 0, .handler = &TForm1::CheckBox1Click},
    {CONTROL(CheckBox2), .parent = "Panel3", .x = 73, .y = 10, .w = 17, .h = 17,
     .hint = "Первый (левый) канал вкл.", .tab = 1, .checked = true, .handler = &TForm1::CheckBox2Click},
    {CONTROL(Panel9), .parent = "Panel3", .x = 6, .y = 52, .w = 61, .h = 29, .tab = 2, .bevel = Bevel::Raised},
    {CONTROL(SpeedButton6), .parent = "Panel9", .x = 3, .y = 5, .w = 16, .h = 20, .text = ">",
     .hint = "Изменить сдвиг", .font = kNavy, .handler = &TForm1::SpeedButton6Click},
    {CONTROL(Edit3), .parent = "Panel9", .x = 18, .y = 4, .w = 25, .h = 21,
     .hint = "Сдвиг фазы второго канала относительно первого. После ввода нажать Enter.", .font = kNavy,
     .tab = 0, .enabled = false, .handler = &TForm1::Edit3KeyPress},
    {CONTROL(Label3), .parent = "Panel9", .x = 46, .y = 12, .w = 11, .h = 13, .reach = 60, .text = "гр", .font = kNavy},

    // Panel4 (channel 1) and Panel5 (channel 2): waveform buttons for codes 1..5 and their bars.
    {CONTROL(SpeedButton1), .parent = "Panel4", .x = 2, .y = 7, .w = 23, .h = 22, .picture = ":/pictures/sine.bmp",
     .hint = "Синус", .font = kMaroonBold, .handler = &TForm1::SpeedButton1Click},
    {CONTROL(SpeedButton7), .parent = "Panel4", .x = 26, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/square.bmp", .hint = "Меандр", .font = kMaroonBold, .handler = &TForm1::SpeedButton7Click},
    {CONTROL(SpeedButton8), .parent = "Panel4", .x = 50, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/triangle.bmp", .hint = "Треугольник", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton8Click},
    {CONTROL(SpeedButton9), .parent = "Panel4", .x = 74, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/ramp_up.bmp", .hint = "Пила нарастающая", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton9Click},
    {CONTROL(SpeedButton10), .parent = "Panel4", .x = 98, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/ramp_down.bmp", .hint = "Пила спадающая", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton10Click},
    {CONTROL(Shape1), .parent = "Panel4", .x = 5, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kGreen},
    {CONTROL(Shape2), .parent = "Panel4", .x = 29, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kGreen},
    {CONTROL(Shape3), .parent = "Panel4", .x = 53, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kGreen},
    {CONTROL(Shape4), .parent = "Panel4", .x = 77, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kGreen},
    {CONTROL(Shape5), .parent = "Panel4", .x = 100, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kGreen},
    {CONTROL(SpeedButton11), .parent = "Panel5", .x = 2, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/sine.bmp", .hint = "Синус", .font = kMaroonBold, .handler = &TForm1::SpeedButton11Click},
    {CONTROL(SpeedButton12), .parent = "Panel5", .x = 26, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/square.bmp", .hint = "Меандр", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton12Click},
    {CONTROL(SpeedButton13), .parent = "Panel5", .x = 50, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/triangle.bmp", .hint = "Треугольник", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton13Click},
    {CONTROL(SpeedButton14), .parent = "Panel5", .x = 74, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/ramp_up.bmp", .hint = "Пила нарастающая", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton14Click},
    {CONTROL(SpeedButton15), .parent = "Panel5", .x = 98, .y = 7, .w = 23, .h = 22,
     .picture = ":/pictures/ramp_down.bmp", .hint = "Пила спадающая", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton15Click},
    {CONTROL(Shape6), .parent = "Panel5", .x = 5, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kMaroon},
    {CONTROL(Shape7), .parent = "Panel5", .x = 29, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kMaroon},
    {CONTROL(Shape8), .parent = "Panel5", .x = 53, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kMaroon},
    {CONTROL(Shape9), .parent = "Panel5", .x = 77, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kMaroon},
    {CONTROL(Shape10), .parent = "Panel5", .x = 100, .y = 31, .w = 17, .h = 5, .visible = false, .colour = kMaroon},

    // Panel1 (channel 1) and Panel6 (channel 2): frequencies.
    {CONTROL(SpeedButton2), .parent = "Panel1", .x = 4, .y = 12, .w = 16, .h = 20, .text = ">",
     .hint = "Задать частоту в окне", .font = kNavy, .handler = &TForm1::SpeedButton2Click},
    {CONTROL(Edit1), .parent = "Panel1", .x = 19, .y = 11, .w = 39, .h = 21,
     .hint = "Частота. После ввода нажать Enter.", .font = kNavy, .tab = 0, .enabled = false,
     .handler = &TForm1::Edit1KeyPress},
    {CONTROL(Label1), .parent = "Panel1", .x = 60, .y = 16, .w = 12, .h = 13, .reach = 76, .text = "Гц", .font = kNavy},
    {CONTROL(UpDown2), .parent = "Panel1", .x = 76, .y = 8, .w = 16, .h = 26, .hint = "Частота больше/меньше",
     .tab = 1, .range = kFrequencyRange, .handler = &TForm1::UpDown2Click},
    {CONTROL(SpeedButton16), .parent = "Panel6", .x = 4, .y = 12, .w = 16, .h = 20, .text = ">",
     .hint = "Задать частоту в окне", .font = kNavy, .handler = &TForm1::SpeedButton16Click},
    {CONTROL(Edit2), .parent = "Panel6", .x = 19, .y = 11, .w = 39, .h = 21,
     .hint = "Частота. После ввода нажать Enter.", .font = kNavy, .tab = 0, .enabled = false,
     .handler = &TForm1::Edit2KeyPress},
    {CONTROL(Label6), .parent = "Panel6", .x = 60, .y = 16, .w = 12, .h = 13, .reach = 76, .text = "Гц", .font = kNavy},
    {CONTROL(UpDown3), .parent = "Panel6", .x = 76, .y = 8, .w = 16, .h = 26, .hint = "Частота больше/меньше",
     .tab = 1, .range = kFrequencyRange, .handler = &TForm1::UpDown3Click},

    // Panel2 (channel 1) and Panel7 (channel 2): amplitudes; "L4"/"L8" give way to the percent at start-up.
    {CONTROL(Label4), .parent = "Panel2", .x = 3, .y = 14, .w = 12, .h = 13, .reach = 21, .text = "L4", .font = kNavy},
    {CONTROL(Label13), .parent = "Panel2", .x = 21, .y = 14, .w = 8, .h = 13, .reach = 32, .text = "%", .font = kNavy},
    {CONTROL(UpDown4), .parent = "Panel2", .x = 32, .y = 8, .w = 16, .h = 26, .hint = "Амплитуда больше/меньше",
     .range = kAmplitudeRange, .handler = &TForm1::UpDown4Click},
    {CONTROL(Label8), .parent = "Panel7", .x = 3, .y = 14, .w = 12, .h = 13, .reach = 21, .text = "L8", .font = kNavy},
    {CONTROL(Label14), .parent = "Panel7", .x = 21, .y = 14, .w = 8, .h = 13, .reach = 32, .text = "%", .font = kNavy},
    {CONTROL(UpDown6), .parent = "Panel7", .x = 32, .y = 8, .w = 16, .h = 26, .hint = "Амплитуда больше/меньше",
     .range = kAmplitudeRange, .handler = &TForm1::UpDown6Click},

    // Panel10 and Panel11: step selectors.
    {CONTROL(UpDown1), .parent = "Panel10", .x = 4, .y = 32, .w = 16, .h = 26,
     .hint = "Шаг изменения частоты больше/меньше", .range = {0, 3, 0, 1}, .handler = &TForm1::UpDown1Click},
    {CONTROL(Label5), .parent = "Panel10", .x = 5, .y = 63, .w = 10, .h = 11, .reach = 25, .text = "L5",
     .hint = "Шаг изменения частоты, Гц", .font = kSmallNavy},
    {CONTROL(UpDown5), .parent = "Panel11", .x = 4, .y = 34, .w = 16, .h = 26,
     .hint = "Шаг изменения амплитуды больше/меньше", .range = {0, 1, 0, 1}, .handler = &TForm1::UpDown5Click},
    {CONTROL(Label7), .parent = "Panel11", .x = 8, .y = 63, .w = 10, .h = 11, .reach = 25, .text = "L7",
     .hint = "Шаг изменения амплитуды, %", .font = kSmallNavy},

    // GroupBox4: logo and version.
    {CONTROL(Image4), .parent = "GroupBox4", .x = 56, .y = 12, .w = 105, .h = 25, .picture = ":/pictures/logo.png"},
    {CONTROL(Label11), .parent = "GroupBox4", .x = 156, .y = 12, .w = 15, .h = 11, .text = "ТМ", .font = kSmallTeal},
    {CONTROL(Label15), .parent = "GroupBox4", .x = 172, .y = 37, .w = 41, .h = 10, .reach = 223, .text = "Версия 3.3",
     .font = kSmallGrey},
    {CONTROL(Label2), .parent = "GroupBox4", .x = 3, .y = 37, .w = 150, .h = 10,
     .text = "© Тонолад: генератор звуковой частоты", .font = kSmallGrey},

    // Panel8: sweep kind, start, step and end values, start/stop.
    {CONTROL(SpeedButton18), .parent = "Panel8", .x = 4, .y = 3, .w = 23, .h = 37, .text = "f<",
     .hint = "Нарастание частоты/амплитуды", .font = kArialNavyBold, .handler = &TForm1::SpeedButton18Click},
    {CONTROL(Edit4), .parent = "Panel8", .x = 32, .y = 3, .w = 30, .h = 19, .hint = "Начальное значение",
     .font = kSmallNavy, .tab = 0, .handler = &TForm1::Edit1KeyPress},
    {CONTROL(Label9), .parent = "Panel8", .x = 65, .y = 8, .w = 12, .h = 11, .reach = 88, .text = "Гц", .font = kSmallNavy},
    {CONTROL(Edit6), .parent = "Panel8", .x = 88, .y = 3, .w = 26, .h = 19, .hint = "Шаг", .font = kSmallNavy,
     .tab = 2, .handler = &TForm1::Edit1KeyPress},
    {CONTROL(Label12), .parent = "Panel8", .x = 116, .y = 8, .w = 16, .h = 11, .reach = 139, .text = "Окт", .font = kSmallNavy},
    {CONTROL(Edit5), .parent = "Panel8", .x = 139, .y = 3, .w = 39, .h = 19, .hint = "Конечное значение",
     .font = kSmallNavy, .tab = 1, .handler = &TForm1::Edit1KeyPress},
    {CONTROL(Label10), .parent = "Panel8", .x = 180, .y = 8, .w = 12, .h = 11, .reach = 198, .text = "Гц", .font = kSmallNavy},
    {CONTROL(ProgressBar1), .parent = "Panel8", .x = 32, .y = 24, .w = 162, .h = 16, .tab = 3},
    {CONTROL(SpeedButton17), .parent = "Panel8", .x = 198, .y = 3, .w = 23, .h = 37,
     .picture = ":/pictures/pusk.bmp", .hint = "Запустить", .font = kMaroonBold,
     .handler = &TForm1::SpeedButton17Click},
};
// clang-format on

#undef CONTROL

// Makes the widget whose class is the one the slot's member points to; the slot serves only as a
// type here and is written later by BuildLayout. The parent passed in becomes the owner under Qt's
// rules, so nothing has to delete the result by hand.
QWidget* CreateControl(const Row& row, QWidget* parent)
{
    // The lambda is instantiated once for each alternative of Slot. Taking the type of the member
    // and stripping the reference and then the pointer leaves the class: a SpeedButton* TForm1::*
    // slot yields SpeedButton. A new kind of control needs an alternative in Slot, and a branch
    // here if its constructor takes more than the parent.
    return std::visit(
        [&](auto member) -> QWidget* {
            using Control = std::remove_pointer_t<std::remove_reference_t<decltype(std::declval<TForm1&>().*member)>>;
            // Bar and Panel get a second constructor argument from the row. With if constexpr the
            // branches not chosen are never instantiated, so a class need not offer the
            // constructor forms used for the others.
            if constexpr (std::is_same_v<Control, Bar>)
                return new Bar(parent, QColor::fromRgb(row.colour));
            else if constexpr (std::is_same_v<Control, Panel>)
                return new Panel(parent, row.bevel);
            else
                return new Control(parent);
        },
        row.slot);
}

// Gives a control the font and text colour of its kind. Starting from the control's current
// palette keeps every role not named here as it was.
void SetFont(QWidget* control, FontKind kind)
{
    if (kind == FontKind::Window) return; // inherits the window's
    control->setFont(LayoutFont(kind));
    QPalette palette = control->palette();
    const QColor colour = LayoutFontColour(kind);
    // Different widgets draw their text with different roles: labels with WindowText, entry fields
    // with Text, buttons with ButtonText. Setting all three spares a test of the kind. The
    // Disabled group is left untouched, so a control such as Edit1, which starts disabled, does
    // not take this colour while it is disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    control->setPalette(palette);
}

// Where a label's text may run: to its reach (the next control on its right, or
// its container's inner edge) and down to the bevel of its container.
QSize RoomOf(const Row& row, const QWidget* container)
{
    constexpr int kBevel = 2;
    // Label3 has x 46, y 12 and reach 60 in Panel9, which is 29 high: 60 - 46 = 14 wide and 29 - 2
    // - 12 = 15 high. Label11 has no reach, so its width is its own 15. The container must already
    // have its geometry, which holds because its row is handled first.
    return {(row.reach != 0 ? row.reach : row.x + row.w) - row.x, container->height() - kBevel - row.y};
}

// Text, picture and initial state of one control, by its kind.
void SetContent(QWidget* control, const Row& row)
{
    // A row without text yields an empty string, so picture buttons get an empty caption.
    const QString text = row.text ? QString::fromUtf8(row.text) : QString();
    // A missing or unreadable picture gives a null image rather than an error. The button branch
    // then skips setGlyph, while the Picture branch passes the image on as it is.
    const QImage picture = row.picture ? QImage(QString::fromLatin1(row.picture)) : QImage();
    // Kinds not tested in this chain, such as panels, edits and bars, pass through unchanged: what
    // they need was given at construction or is set by BuildLayout.
    if (auto* button = qobject_cast<SpeedButton*>(control)) {
        button->setCaption(text);
        if (!picture.isNull()) button->setGlyph(picture, row.glyphs);
    } else if (auto* upDown = qobject_cast<UpDown*>(control)) {
        // Limits go first, so that the position is set with the row's own range already in force.
        upDown->setRange(row.range.min, row.range.max);
        upDown->setPosition(row.range.position);
        upDown->setIncrement(row.range.increment);
    } else if (auto* box = qobject_cast<CheckBox*>(control)) {
        box->setChecked(row.checked);
    } else if (auto* label = qobject_cast<Label*>(control)) {
        label->setCaption(text);
    } else if (auto* image = qobject_cast<Picture*>(control)) {
        image->setPicture(picture);
    } else if (auto* bar = qobject_cast<ProgressBar*>(control)) {
        // Starts empty; the row's range field is not consulted for this kind.
        bar->setPosition(0);
    }
}

} // namespace

// The layout is built before the watch is created, so by the time its callback can reach the
// window the control members have been assigned.
TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    BuildLayout();
    serverFormatWatch_ = new ServerFormatWatch(this, [this](const QString& line) { ShowServerFormatWarning(line); });
}

// Meant to run once, from the constructor: a second run would create a second set of controls and
// overwrite the members. The stages depend on each other: window properties, then controls with
// their state, then the tab chain over the finished controls, and the handlers last.
void TForm1::BuildLayout()
{
    // Has to precede the loop below, since SetContent loads the ":/pictures/" paths and they
    // resolve only once the resources are registered.
    InitPictures();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Тонолад"));
    // A single-line border: minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Matches the table's extent: GroupBox4 and Panel8 end at 488 + 225 = 713, and the lower row
    // of panels ends at 53 + 44 = 97. Moving a container past either edge means changing this too.
    setFixedSize(713, 97);
    move(276, 169);
    setWindowIcon(ProgramIcon());
    // Controls whose row keeps FontKind::Window receive this font by Qt's inheritance, which is
    // why SetFont leaves them alone.
    setFont(LayoutFont(FontKind::Window));
    QPalette palette = this->palette();
    // Gives the window background the colour of button faces; auto-fill below makes Qt paint with
    // this role.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    // Finds controls by member name during this call only; it owns none of them.
    QHash<QString, QWidget*> byName;
    // Table order is creation order, and Qt stacks later siblings above earlier ones. Label11
    // starts at x 156 while the logo in Image4 reaches 56 + 105 = 161, so the label shows on top
    // only because its row comes second. Keep both this and parent-before-child in mind when
    // reordering rows.
    for (const Row& row : kLayout) {
        // A name not yet in the hash gives a null pointer, which the assertion below reports in
        // builds that keep assertions.
        QWidget* parent = row.parent ? byName.value(QString::fromLatin1(row.parent)) : this;
        Q_ASSERT(parent);
        QWidget* control = CreateControl(row, parent);
        control->setObjectName(QString::fromLatin1(row.name));
        control->setGeometry(row.x, row.y, row.w, row.h);
        SetFont(control, row.font);
        // Both steps come after geometry and font are set, and a label knows its room before
        // SetContent hands it the caption.
        if (auto* label = qobject_cast<Label*>(control))
            label->setRoom(RoomOf(row, parent));
        else if (auto* edit = qobject_cast<Edit*>(control))
            edit->fitTextInside();
        // Qt passes a tooltip request that a widget does not take on to its parent, so a hint on a
        // panel can also serve the children that have none of their own.
        if (row.hint) control->setToolTip(QString::fromUtf8(row.hint));
        SetContent(control, row);
        control->setEnabled(row.enabled);
        // An explicit hide survives showing the window, which would otherwise reveal every child.
        // The waveform bars depend on this to start out unseen.
        if (!row.visible) control->hide();
        byName.insert(control->objectName(), control);
        // Stores the pointer through the same member that chose the class in CreateControl, so the
        // downcast matches the object's real type.
        std::visit([&](auto member) { this->*member = static_cast<std::remove_reference_t<decltype(this->*member)>>(control); },
                   row.slot);
    }

    // Tab order: the top-level containers in their order, inside each the tab stops in theirs.
    std::vector<QWidget*> chain;
    // Walks one container and appends its tab stops to the chain; a null name stands for the
    // window. The lambda receives itself as an argument because it cannot name itself to recurse.
    // Containers add no stop of their own, only their content at their place. Panel3, for example,
    // is walked as CheckBox1, CheckBox2, then Panel9, which leads to Edit3.
    auto collect = [&](auto&& self, const char* container) -> void {
        std::vector<const Row*> rows;
        for (const Row& row : kLayout)
            if (row.tab >= 0 && ((!container && !row.parent) || (container && row.parent &&
                                                                 qstrcmp(container, row.parent) == 0)))
                rows.push_back(&row);
        // The sort is not stable, so numbers have to be unique within a container to give a
        // definite order. They follow the table's tab field, not its row order: in Panel8, Edit5
        // (1) goes before Edit6 (2) although its row comes later.
        std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->tab < b->tab; });
        for (const Row* row : rows) {
            QWidget* control = byName.value(QString::fromLatin1(row->name));
            // A tab number alone does not make a stop: the control's focus policy must also accept
            // Tab, otherwise it is left out of the chain.
            if (qobject_cast<Panel*>(control) || qobject_cast<GroupBox*>(control))
                self(self, row->name);
            else if (control->focusPolicy() & Qt::TabFocus)
                chain.push_back(control);
        }
    };
    collect(collect, nullptr);
    // Each call places the second widget right after the first, so the pairs must be linked from
    // front to back. The calls to front and back below need at least one entry in the chain.
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    // Then every other control that acts, and what a screen reader needs.
    BuildAccess(chain.front(), chain.back());

    // A popup of its own, never part of the layout; filled when it is shown.
    PopupMenu1 = new QMenu(this);

    // Events to handlers, bound only now so that the initial states above run none of them.
    // Each runs as a window event: an error it raises never passes through Qt's frames.
    for (const Row& row : kLayout) {
        // A second pass over the same table; the names lead back to the controls made in the
        // first.
        QWidget* control = byName.value(QString::fromLatin1(row.name));
        if (auto click = std::get_if<Click>(&row.handler)) {
            // The handler pointer is copied into the lambda, so nothing refers to the row
            // afterwards. The state is passed to assistive tools after the handler, so that it
            // includes what the click changed.
            auto run = [this, handler = *click] {
                RunHandler([&] { (this->*handler)(); });
                ShowStateToAssistiveTools();
            };
            // Parameterless handlers belong to buttons and check boxes, each with its own signal.
            // On another kind of control such a handler would match neither test and stay
            // unconnected. Passing the form as context ends the connection when the form is
            // destroyed.
            if (auto* button = qobject_cast<SpeedButton*>(control))
                connect(button, &SpeedButton::clicked, this, run);
            else if (auto* box = qobject_cast<CheckBox*>(control))
                connect(box, &CheckBox::stateClicked, this, run);
        } else if (auto arrowClick = std::get_if<ArrowClick>(&row.handler)) {
            // The row must be an UpDown, as the cast result is used directly. The signal's
            // argument says which arrow was pressed, so one handler serves both directions.
            connect(qobject_cast<UpDown*>(control), &UpDown::clicked, this,
                    [this, handler = *arrowClick](UpDownButton button) {
                        RunHandler([&] { (this->*handler)(button); });
                    });
        } else if (auto keyPress = std::get_if<KeyPress>(&row.handler)) {
            // A callback rather than a signal: the key travels by reference through both lambdas,
            // so a change the handler makes to it reaches the edit. One method may serve several
            // fields, as Edit1KeyPress does for Edit1, Edit4, Edit5 and Edit6; the callback does
            // not tell it which field was typed in.
            qobject_cast<Edit*>(control)->onKeyPress = [this, handler = *keyPress](char16_t& key) {
                RunHandler([&] { (this->*handler)(key); });
            };
        }
    }
}

} // namespace tonolad::ui

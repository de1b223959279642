// The main window for the keyboard and for assistive tools: the name a screen
// reader speaks for each control (its unit in words: a reader speaks a name,
// not the unit label beside the field), the tab order beyond the fields the
// layout orders, the waveform shortcuts, and the state the picture buttons and
// the panels report (the chosen waveform, linked mode, the sweep, a channel
// switched off). Nothing here moves a pixel or changes a picture.
#include <QKeySequence>
#include <QShortcut>
#include <QString>
#include <array>
#include <utility>

#include "engine/parameter_block.h"
#include "ui/controls.h"
#include "ui/form1.h"

namespace tonolad::ui {

namespace {

const std::array<const char*, 5> kWaveNames = {"Синус", "Меандр", "Треугольник", "Пила нарастающая",
                                               "Пила спадающая"};

std::array<SpeedButton*, 5> WaveButtons(TForm1& f, int channel)
{
    if (channel == 1)
        return {f.SpeedButton1, f.SpeedButton7, f.SpeedButton8, f.SpeedButton9, f.SpeedButton10};
    return {f.SpeedButton11, f.SpeedButton12, f.SpeedButton13, f.SpeedButton14, f.SpeedButton15};
}

std::array<Bar*, 5> WaveBars(TForm1& f, int channel)
{
    if (channel == 1)
        return {f.Shape1, f.Shape2, f.Shape3, f.Shape4, f.Shape5};
    return {f.Shape6, f.Shape7, f.Shape8, f.Shape9, f.Shape10};
}

// Names change with the state; an unchanged one is not announced again.
void SetName(QWidget* w, const QString& name)
{
    if (w->accessibleName() != name)
        w->setAccessibleName(name);
}

// A unit label's caption as a word a speech synthesiser says right.
QString UnitWord(const QString& caption)
{
    if (caption == QStringLiteral("Гц"))
        return QStringLiteral("герц");
    if (caption == QStringLiteral("%"))
        return QStringLiteral("процентов");
    if (caption == QStringLiteral("Окт"))
        return QStringLiteral("октав");
    return caption;
}

void NameControls(TForm1& f)
{
    // The hints say it for the sighted, shortened where the row or the panel
    // tells them which channel; a reader hears one control at a time.
    const std::pair<QWidget*, const char*> names[] = {
        {f.Panel12, "Помощь, микшер, перезапуск"},
        {f.SpeedButton5, "Помощь (F1)"},
        {f.SpeedButton3, "Микшер: настройка звуковой карты по выходу"},
        {f.SpeedButton4, "Перезапуск генератора"},
        {f.Panel3, "Режим и включение каналов"},
        {f.CheckBox2, "Первый (левый) канал включен"},
        {f.CheckBox1, "Второй (правый) канал включен"},
        {f.Panel9, "Сдвиг фазы второго канала"},
        {f.SpeedButton6, "Ввести сдвиг фазы"},
        {f.Edit3, "Сдвиг фазы второго канала относительно первого, градусов"},
        {f.SpeedButton2, "Ввести частоту канала 1"},
        {f.Edit1, "Частота канала 1, герц"},
        {f.UpDown2, "Частота канала 1 больше/меньше, герц"},
        {f.SpeedButton16, "Ввести частоту канала 2"},
        {f.Edit2, "Частота канала 2, герц"},
        {f.UpDown3, "Частота канала 2 больше/меньше, герц"},
        {f.UpDown4, "Амплитуда канала 1, процентов"},
        {f.UpDown6, "Амплитуда канала 2, процентов"},
        {f.Panel10, "Шаг изменения частоты"},
        {f.UpDown1, "Шаг изменения частоты, герц"},
        {f.Panel11, "Шаг изменения амплитуды"},
        {f.UpDown5, "Шаг изменения амплитуды, процентов"},
        {f.GroupBox4, "О программе"},
        {f.Image4, "Тонолад"},
        {f.Panel8, "Свип"},
        {f.ProgressBar1, "Ход свипа"},
    };
    for (const auto& [w, name] : names)
        w->setAccessibleName(QString::fromUtf8(name));
    // Its hint (the layout's) speaks of the frequency step, the panel beside it.
    f.Panel12->setAccessibleDescription(QStringLiteral("Кнопки помощи, микшера и перезапуска генератора"));

    for (int channel = 1; channel <= 2; ++channel) {
        const std::array<SpeedButton*, 5> buttons = WaveButtons(f, channel);
        const std::array<Bar*, 5> bars = WaveBars(f, channel);
        for (size_t k = 0; k < buttons.size(); ++k) {
            const QString wave = QString::fromUtf8(kWaveNames[k]);
            buttons[k]->setAccessibleName(QStringLiteral("%1, канал %2").arg(wave).arg(channel));
            buttons[k]->setKind(SpeedButton::Kind::Choice);
            bars[k]->setAccessibleName(QStringLiteral("Звучит: %1, канал %2").arg(wave.toLower()).arg(channel));
        }
    }
    f.SpeedButton21->setKind(SpeedButton::Kind::Toggle);
    f.SpeedButton17->setKind(SpeedButton::Kind::Toggle);

    // The steps UpDown1Click and UpDown5Click take by position: a reader hears
    // "100", not the position 2.
    f.UpDown1->setShownValues({1, 10, 100, 1000});
    f.UpDown5->setShownValues({1, 10});

    // The units, the percent and the step beside the fields and up-downs are
    // in their names and values; a reader is not to take them for names.
}

} // namespace

void TForm1::BuildAccess(QWidget* firstOfLayoutOrder, QWidget* lastOfLayoutOrder)
{
    NameControls(*this);

    // After the fields, in the order a reader meets the rest on the screen:
    // channel 1, channel 2, linked mode, the sweep, then the steps and the
    // buttons on the left.
    QWidget* const order[] = {
        SpeedButton1,  SpeedButton7,  SpeedButton8,  SpeedButton9,  SpeedButton10, SpeedButton2,
        UpDown2,       UpDown4,       SpeedButton11, SpeedButton12, SpeedButton13, SpeedButton14,
        SpeedButton15, SpeedButton16, UpDown3,       UpDown6,       SpeedButton21, SpeedButton6,
        SpeedButton18, SpeedButton17, UpDown1,       UpDown5,       SpeedButton5,  SpeedButton3,
        SpeedButton4,
    };
    QWidget* previous = lastOfLayoutOrder;
    for (QWidget* w : order) {
        setTabOrder(previous, w);
        previous = w;
    }

    // The window opens with the focus where the layout's order begins, on its
    // first control that can take it (Edit1 is closed then: the channel-2 box),
    // as it did before the buttons took the focus. Left to the focus chain,
    // Qt would pick the buttons on the left, which come first after the window.
    for (QWidget* w = firstOfLayoutOrder; w != nullptr; w = w->nextInFocusChain()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
        if (w == lastOfLayoutOrder)
            break;
    }

    // Alt+1..5 choose channel 1's waveforms in the order of their buttons,
    // Ctrl+1..5 channel 2's. Neither is an editing key of the fields, and
    // Alt+Shift, the usual switch of the keyboard layout, is left alone. A
    // shortcut does nothing while its button is hidden or disabled, as a click.
    for (int channel = 1; channel <= 2; ++channel) {
        const std::array<SpeedButton*, 5> buttons = WaveButtons(*this, channel);
        const Qt::Modifier modifier = channel == 1 ? Qt::ALT : Qt::CTRL;
        for (size_t k = 0; k < buttons.size(); ++k) {
            auto* shortcut = new QShortcut(QKeySequence(modifier | Qt::Key(Qt::Key_1 + static_cast<int>(k))),
                                           buttons[k]);
            connect(shortcut, &QShortcut::activated, buttons[k], &SpeedButton::click);
        }
    }

    ShowStateToAssistiveTools();
}

void TForm1::ShowStateToAssistiveTools()
{
    const ParameterBlock b = Params().Copy();
    for (int channel = 1; channel <= 2; ++channel) {
        const int32_t chosen = channel == 1 ? b.Wave1 : b.Wave2;
        const std::array<SpeedButton*, 5> buttons = WaveButtons(*this, channel);
        for (size_t k = 0; k < buttons.size(); ++k)
            buttons[k]->setChecked(chosen == static_cast<int32_t>(k) + 1);
    }

    // The hints say what a click does next; so do the names, the checked
    // state says what is on now.
    SpeedButton21->setChecked(b.Linked);
    SetName(SpeedButton21, SpeedButton21->hint());
    SpeedButton17->setChecked(b.SweepOn);
    SetName(SpeedButton17, SpeedButton17->hint() + QStringLiteral(" свип"));

    SetName(SpeedButton18, b.AmpSweep ? QStringLiteral("Вид свипа: амплитуда") : QStringLiteral("Вид свипа: частота"));
    SetName(Edit4, QStringLiteral("Начальное значение свипа, ") + UnitWord(Label9->caption()));
    SetName(Edit6, QStringLiteral("Шаг свипа, ") + UnitWord(Label12->caption()));
    SetName(Edit5, QStringLiteral("Конечное значение свипа, ") + UnitWord(Label10->caption()));

    // A channel switched off keeps its controls (they set what it plays when
    // it is on again); a reader entering its panels hears that it is off.
    const struct {
        CheckBox* on;
        std::pair<Panel*, const char*> panels[3];
    } channels[] = {
        {CheckBox2,
         {{Panel4, "Форма сигнала первого (левого) канала"},
          {Panel1, "Частота первого (левого) канала"},
          {Panel2, "Амплитуда первого (левого) канала"}}},
        {CheckBox1,
         {{Panel5, "Форма сигнала второго (правого) канала"},
          {Panel6, "Частота второго (правого) канала"},
          {Panel7, "Амплитуда второго (правого) канала"}}},
    };
    for (const auto& channel : channels)
        for (const auto& [panel, name] : channel.panels)
            SetName(panel, QString::fromUtf8(name) +
                               (channel.on->isChecked() ? QString() : QStringLiteral(" — канал выключен")));
}

} // namespace tonolad::ui

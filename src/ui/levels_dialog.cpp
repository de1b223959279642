#include "ui/levels_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "announcer.h"
#include "engine/generator_lifecycle.h"
#include "engine/levels.h"
#include "engine/parameter_block.h"
#include "ui/conf_file_reports.h"
#include "ui/form1.h"
#include "ui/handler_guard.h"
#include "ui/output_format_menu.h"
#include "userfiles/calibration.h"

namespace tonolad::ui {

namespace {

// The units a level is typed in, in the order the list offers them; the
// volts' only with a calibration.
constexpr LevelUnit kUnits[] = {LevelUnit::Dbfs, LevelUnit::Dbu, LevelUnit::Dbv, LevelUnit::Vrms, LevelUnit::Vpp};

QString UnitName(LevelUnit unit)
{
    return unit == LevelUnit::Vrms ? QStringLiteral("Vrms") : QString::fromLatin1(LevelUnitName(unit));
}

QString Text(double value, LevelUnit unit)
{
    return QString::fromStdString(LevelText(value, unit));
}

// The value alone, as it is typed back into the field.
QString FieldText(double value, LevelUnit unit)
{
    QString text = Text(value, unit);
    return text.left(text.indexOf(QLatin1Char(' ')));
}

// A readout Tab stops at, so that a screen reader speaks what it shows; its
// text can be selected and copied, by the keyboard too.
void ReadableByTab(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::StrongFocus);
}

} // namespace

// The dialog's focus field (the window's, active or not: the user may have
// turned to the main window's arrows in the middle of typing) with text the
// user changed and has not confirmed with Enter: a refresh leaves it alone, so
// a figure being typed is not lost. Enter takes the edit (TypedLevel,
// TypedFullScale mark the field unedited again).
bool LevelsDialog::BeingTyped(const QLineEdit* field) const
{
    return focusWidget() == field && field->isModified();
}

LevelsDialog::LevelsDialog(TForm1& form) : QDialog(&form), form_(form)
{
    setWindowTitle(QStringLiteral("Уровни и калибровка"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    for (int c = 0; c < 2; ++c) {
        const QString channel = QStringLiteral("канала %1").arg(c + 1);
        auto* group = new QGroupBox(QStringLiteral("Уровень %1").arg(channel), this);
        auto* rowLayout = new QVBoxLayout(group);
        auto* line = new QHBoxLayout;
        ChannelRow& row = rows[c];
        row.level = new QLineEdit(group);
        row.level->setAccessibleName(QStringLiteral("Уровень %1").arg(channel));
        row.level->setToolTip(QStringLiteral("Уровень пика: 0 … −120 dBFS с шагом 0,01 дБ; Enter задаёт. "
                                             "Можно ввести с единицей: «−20 dBFS», «+4 dBu», «775 mV», «2 Vpp»"));
        row.unit = new QComboBox(group);
        row.unit->setAccessibleName(QStringLiteral("Единица уровня %1").arg(channel));
        row.clear = new QPushButton(QStringLiteral("Сбросить"), group);
        row.clear->setAccessibleName(QStringLiteral("Сбросить уровень %1: амплитуда в процентах").arg(channel));
        auto* label = new QLabel(QStringLiteral("&%1:").arg(c + 1), group);
        label->setBuddy(row.level);
        line->addWidget(label);
        line->addWidget(row.level, 1);
        line->addWidget(row.unit);
        line->addWidget(row.clear);
        rowLayout->addLayout(line);
        // A readout is spoken by what it shows, when Tab comes to it.
        row.shown = new QLabel(group);
        row.shown->setWordWrap(true);
        ReadableByTab(row.shown);
        rowLayout->addWidget(row.shown);
        layout->addWidget(group);

        connect(row.level, &QLineEdit::returnPressed, this, [this, c] { RunHandler([&] { TypedLevel(c + 1); }); });
        connect(row.unit, &QComboBox::activated, this, [this] { RunHandler([&] { Refresh(); }); });
        connect(row.clear, &QPushButton::clicked, this, [this, c] {
            RunHandler([&] {
                form_.SetChannelLevel(c + 1, std::nullopt);
                Refresh();
            });
        });
    }

    auto* group = new QGroupBox(QStringLiteral("Калибровка устройства вывода"), this);
    auto* cal = new QVBoxLayout(group);
    device = new QLabel(group);
    ReadableByTab(device);
    cal->addWidget(device);
    streamFormat = new QLabel(group);
    ReadableByTab(streamFormat);
    cal->addWidget(streamFormat);
    formatWarning = new QLabel(group);
    formatWarning->setWordWrap(true);
    formatWarning->setStyleSheet(QStringLiteral("color: #a00000"));
    ReadableByTab(formatWarning);
    formatWarning->hide();
    cal->addWidget(formatWarning);
    calibration = new QLabel(group);
    calibration->setWordWrap(true);
    ReadableByTab(calibration);
    cal->addWidget(calibration);
    auto* fields = new QFormLayout;
    fullScale = new QLineEdit(group);
    fullScale->setAccessibleName(QStringLiteral("Синус полной шкалы, Vrms"));
    fullScale->setToolTip(QStringLiteral("Напряжение синуса 0 dBFS на выходе; Enter запоминает его для устройства"));
    fields->addRow(QStringLiteral("&Полная шкала, Vrms:"), fullScale);
    calibrate = new QPushButton(group);
    ShowCalibrating(false);
    fields->addRow(calibrate);
    reading = new QLineEdit(group);
    reading->setAccessibleName(QStringLiteral("Показание вольтметра, Vrms"));
    readingLabel = new QLabel(QStringLiteral("&Вольтметр показывает, Vrms:"), group);
    readingLabel->setBuddy(reading);
    fields->addRow(readingLabel, reading);
    reading->setEnabled(false);
    cal->addLayout(fields);
    auto* note = new QLabel(QStringLiteral("Калибровка верна, пока не изменена громкость микшера или звукового "
                                           "сервера: после такого изменения откалибруйте заново."),
                            group);
    note->setWordWrap(true);
    cal->addWidget(note);
    layout->addWidget(group);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    announcer_ = new Announcer(this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);

    connect(fullScale, &QLineEdit::returnPressed, this, [this] { RunHandler([&] { TypedFullScale(); }); });
    connect(calibrate, &QPushButton::clicked, this, [this] { RunHandler([&] { StartCalibration(); }); });
    connect(reading, &QLineEdit::returnPressed, this, [this] { RunHandler([&] { TypedReading(); }); });

    // Enter belongs to the fields (it sets what was typed): no button of the
    // dialog is pressed by it, as a dialog's buttons otherwise would be.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setMinimumWidth(420);
    form_.installEventFilter(this);
    Refresh();
}

std::optional<double> LevelsDialog::Calibration() const
{
    if (form_.runCalibrationVrms)
        return form_.runCalibrationVrms;
    return userfiles::KeptCalibration(OutputDevice());
}

void LevelsDialog::Say(const QString& text)
{
    status_->setText(text);
    announcer_->Announce(text);
}

void LevelsDialog::Refresh()
{
    const std::optional<double> cal = Calibration();
    const auto [wave1, wave2] = Params().Locked([](ParameterBlock& b) { return std::pair{b.Wave1, b.Wave2}; });
    for (int c = 0; c < 2; ++c) {
        ChannelRow& row = rows[c];
        const int unitCount = cal ? 5 : 1;
        const int kept = row.unit->currentIndex() < unitCount ? row.unit->currentIndex() : 0;
        row.unit->clear();
        for (int u = 0; u < unitCount; ++u)
            row.unit->addItem(UnitName(kUnits[u]));
        row.unit->setCurrentIndex(kept < 0 ? 0 : kept);
        const LevelUnit unit = kUnits[row.unit->currentIndex()];

        const std::optional<double>& level = c == 0 ? form_.level1Dbfs : form_.level2Dbfs;
        const int32_t wave = c == 0 ? wave1 : wave2;
        if (!level) {
            if (!BeingTyped(row.level))
                row.level->clear();
            row.level->setPlaceholderText(QStringLiteral("не задан"));
            row.shown->setText(QStringLiteral("Не задан: амплитуда в процентах, как в окне."));
            row.clear->setEnabled(false);
            continue;
        }
        row.clear->setEnabled(true);
        const double v = cal ? FromDbfs(*level, unit, *cal) : *level;
        if (!BeingTyped(row.level))
            row.level->setText(FieldText(v, unit));
        QString shown = Text(*level, LevelUnit::Dbfs);
        if (cal)
            for (int u = 1; u < 5; ++u)
                shown += QStringLiteral(" = ") + Text(FromDbfs(*level, kUnits[u], *cal), kUnits[u]);
        shown += QStringLiteral(" (пик, как у синуса); RMS этой формы: ") +
                 Text(*level + WaveRmsOffsetDb(wave), LevelUnit::Dbfs);
        row.shown->setText(shown);
    }

    const QString name = QString::fromStdString(OutputDevice());
    device->setText(QStringLiteral("Устройство: %1").arg(name));
    const auto [rate, format] =
        Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    streamFormat->setText(QStringLiteral("Формат вывода: %1").arg(StreamFormatCaption(format, rate)));
    formatWarning->setText(form_.ServerFormatWarning());
    formatWarning->setVisible(!form_.ServerFormatWarning().isEmpty());
    if (cal) {
        calibration->setText(QStringLiteral("Синус полной шкалы (0 dBFS): %1 Vrms, %2 В пик.")
                                 .arg(*cal, 0, 'g', 4)
                                 .arg(*cal * std::sqrt(2.0), 0, 'g', 4));
        if (!BeingTyped(fullScale))
            fullScale->setText(QString::number(*cal, 'g', 6));
    } else {
        calibration->setText(QStringLiteral("Калибровки нет: уровни только в dBFS."));
        if (!BeingTyped(fullScale))
            fullScale->clear();
    }
}

void LevelsDialog::TypedLevel(int channel)
{
    ChannelRow& row = rows[channel - 1];
    const LevelUnit unit = kUnits[row.unit->currentIndex() < 0 ? 0 : row.unit->currentIndex()];
    const std::optional<LevelValue> typed = ParseLevel(row.level->text().toStdString(), unit);
    if (!typed || typed->unit == LevelUnit::Percent) {
        Say(QStringLiteral("«%1» — не уровень: например −20 dBFS, +4 dBu, 775 mV, 2 Vpp.").arg(row.level->text()));
        return;
    }
    const std::optional<double> cal = Calibration();
    if (typed->unit != LevelUnit::Dbfs && !cal) {
        Say(QStringLiteral("Для вольт и dBu/dBV нужна калибровка устройства (ниже)."));
        return;
    }
    const std::optional<double> dbfs = ToDbfs(*typed, cal);
    const std::optional<double> level = dbfs ? LevelInRange(*dbfs) : std::nullopt;
    if (!level) {
        Say(QStringLiteral("Уровень вне пределов 0 … −120 dBFS."));
        return;
    }
    form_.SetChannelLevel(channel, level);
    row.level->setModified(false); // taken: the field shows the level as set
    Say(QString());
    Refresh();
    announcer_->Announce(row.shown->text());
}

void LevelsDialog::TypedFullScale()
{
    const std::optional<LevelValue> typed = ParseLevel(fullScale->text().toStdString(), LevelUnit::Vrms);
    if (!typed || typed->unit != LevelUnit::Vrms || !(typed->value > 0.0) || typed->value > 1000.0) {
        Say(QStringLiteral("«%1» — не напряжение: Vrms синуса полной шкалы, например 1,228.").arg(fullScale->text()));
        return;
    }
    const bool kept = userfiles::KeepCalibration(OutputDevice(), typed->value);
    ShowConfFileReports();
    if (!kept) {
        Say(QStringLiteral("Не удалось сохранить калибровку в tonolad.conf."));
        Refresh();
        return;
    }
    form_.runCalibrationVrms.reset(); // the command line's figure gives way to the one measured
    fullScale->setModified(false); // taken: the field shows the figure as kept
    const QString saved = QStringLiteral("Калибровка сохранена для устройства.");
    status_->setText(saved);
    Refresh();
    announcer_->Announce(saved + QLatin1Char(' ') + calibration->text());
}

void LevelsDialog::StartCalibration()
{
    if (before_) { // the button cancels a calibration under way
        EndCalibration();
        Say(QStringLiteral("Калибровка отменена: канал 1 играет как прежде."));
        return;
    }
    // The amplitude sweep would play channel 1 in percent over the level, the
    // frequency sweep would move the meter's reading: the sine must hold still.
    if (Params().Locked([](ParameterBlock& b) { return b.SweepOn; })) {
        Say(QStringLiteral("Идёт свип: остановите его, чтобы калибровать."));
        return;
    }
    before_ = Channel1Before{Params().Locked([](ParameterBlock& b) { return b.Wave1; }), form_.CheckBox2->isChecked(),
                             form_.level1Dbfs, form_.UpDown4->position(), form_.Label4->caption()};
    form_.SpeedButton1Click(); // channel 1: the sine
    if (!form_.CheckBox2->isChecked())
        form_.CheckBox2->setChecked(true);
    form_.SetChannelLevel(1, kCalibrationDbfs);
    ShowCalibrating(true);
    reading->setEnabled(true);
    reading->clear();
    reading->setFocus();
    Say(QStringLiteral("Канал 1 играет синус −20,00 dBFS до конца калибровки, потом — как прежде. Измерьте "
                       "напряжение на выходе канала 1 вольтметром переменного тока и введите показание."));
    Refresh();
}

// Channel 1 as it was before «Калибровать», so the calibration sine never
// outlives the measurement nor reaches tonolad.dat: the waveform, the switch,
// the level or the percent with its caption. The frequency, the mode and the
// sweep the calibration leaves alone.
void LevelsDialog::EndCalibration()
{
    if (!before_)
        return;
    const Channel1Before was = *std::exchange(before_, std::nullopt);
    ShowCalibrating(false);
    reading->setEnabled(false);
    form_.UpDown4->setPosition(was.percent);
    form_.SetChannelLevel(1, was.level);
    form_.Label4->setCaption(was.percentCaption);
    Params().Locked([&](ParameterBlock& b) { b.Wave1 = was.wave; });
    if (form_.CheckBox2->isChecked() != was.on)
        form_.CheckBox2->setChecked(was.on); // applies the controls when the generator runs
    form_.ApplyControls();
    form_.ShowStateToAssistiveTools();
    Refresh();
}

void LevelsDialog::ShowCalibrating(bool on)
{
    calibrate->setText(on ? QStringLiteral("&Отменить калибровку") : QStringLiteral("&Калибровать"));
    calibrate->setAccessibleName(on ? QStringLiteral("Отменить калибровку: канал 1 вернётся к прежнему")
                                    : QStringLiteral("Калибровать: канал 1 играет синус −20 dBFS, пока идёт калибровка"));
}

// Every way of closing the dialog ends here (Esc, «Закрыть», the window
// manager's close): a calibration under way is cancelled, and a figure typed
// but not confirmed is dropped (the next showing shows what is set).
void LevelsDialog::done(int result)
{
    RunHandler([&] { EndCalibration(); });
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->setModified(false);
    QDialog::done(result);
}

// The window closing saves its controls: channel 1 must be itself again first.
bool LevelsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_ && event->type() == QEvent::Close)
        RunHandler([&] { EndCalibration(); });
    return QDialog::eventFilter(watched, event);
}

void LevelsDialog::TypedReading()
{
    const std::optional<LevelValue> typed = ParseLevel(reading->text().toStdString(), LevelUnit::Vrms);
    if (!typed || typed->unit != LevelUnit::Vrms || !(typed->value > 0.0)) {
        Say(QStringLiteral("«%1» — не напряжение в Vrms.").arg(reading->text()));
        return;
    }
    const double fullScaleVrms = typed->value * std::pow(10.0, -kCalibrationDbfs / 20.0);
    fullScale->setText(QString::number(fullScaleVrms, 'g', 6));
    TypedFullScale();
    EndCalibration();
}

} // namespace tonolad::ui

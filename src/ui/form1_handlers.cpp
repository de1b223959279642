// What every control of the main window does.
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include "engine/derive_parameters.h"
#include "engine/levels.h"
#include "engine/generator_lifecycle.h"
#include "engine/number_texts.h"
#include "engine/parameter_block.h"
#include "engine/stream_format.h"
#include "engine/sweep.h"
#include "synth/reference_rules.h"
#include "announcer.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/handler_guard.h"
#include "ui/levels_dialog.h"
#include "ui/message_boxes.h"
#include "ui/mixer.h"
#include "ui/output_device_menu.h"
#include "ui/output_format_menu.h"
#include "ui/pictures.h"
#include "ui/server_format_watch.h"
#include "ui/sweep_panel.h"

namespace tonolad::ui {

namespace {

constexpr char16_t kEnter = 13;
constexpr char16_t kEscape = 27;

std::string Utf8(const QString& text) { return text.toStdString(); }

// A frequency typed into a field: the first 16 characters read leniently,
// rounded half to even and kept within 1..highest (22000 at 48 kHz, the
// rate's MaxFrequency) however far outside it lies.
int32_t EnteredFrequency(const QString& text, int32_t highest)
{
    const long double rounded = std::rintl(LeadingNumber(CutChars(Utf8(text), 16)));
    if (rounded > highest)
        return highest;
    if (!(rounded >= kFrequencyMin))
        return kFrequencyMin;
    return static_cast<int32_t>(rounded);
}

// The highest frequency of the rate the block plays at.
int32_t PlayingMaxFrequency()
{
    return MaxFrequency(Params().Locked([](const ParameterBlock& b) { return b.SampleRate; }));
}

// A phase shift typed into Edit3: the first 4 characters, rounded half to
// even, at most 360 degrees. Only an exponent can go below the 32-bit range;
// such a shift is held at its smallest value.
int32_t EnteredPhase(const QString& text)
{
    const long double rounded = std::rintl(LeadingNumber(CutChars(Utf8(text), 4)));
    if (rounded > kPhaseMax)
        return kPhaseMax;
    if (!(rounded >= std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

int32_t FrequencyStepFor(int position, int32_t current)
{
    static constexpr std::array<int32_t, 4> steps{1, 10, 100, 1000};
    return position >= 0 && position < 4 ? steps[position] : current;
}

int32_t AmplitudeStepFor(int position, int32_t current)
{
    static constexpr std::array<int32_t, 2> steps{1, 10};
    return position >= 0 && position < 2 ? steps[position] : current;
}

} // namespace

// ---- Waveform buttons -------------------------------------------------------

namespace {
void ChooseWave(TForm1& form, int channel, int32_t code)
{
    Params().Locked([&](ParameterBlock& b) { (channel == 1 ? b.Wave1 : b.Wave2) = code; });
    form.ApplyControls();
    form.RefreshLevelsDialog(); // its RMS level is the waveform's
}
} // namespace

void TForm1::SpeedButton1Click() { RunHandler([this] { ChooseWave(*this, 1, 1); }); }
void TForm1::SpeedButton7Click() { RunHandler([this] { ChooseWave(*this, 1, 2); }); }
void TForm1::SpeedButton8Click() { RunHandler([this] { ChooseWave(*this, 1, 3); }); }
void TForm1::SpeedButton9Click() { RunHandler([this] { ChooseWave(*this, 1, 4); }); }
void TForm1::SpeedButton10Click() { RunHandler([this] { ChooseWave(*this, 1, 5); }); }
void TForm1::SpeedButton11Click() { RunHandler([this] { ChooseWave(*this, 2, 1); }); }
void TForm1::SpeedButton12Click() { RunHandler([this] { ChooseWave(*this, 2, 2); }); }
void TForm1::SpeedButton13Click() { RunHandler([this] { ChooseWave(*this, 2, 3); }); }
void TForm1::SpeedButton14Click() { RunHandler([this] { ChooseWave(*this, 2, 4); }); }
void TForm1::SpeedButton15Click() { RunHandler([this] { ChooseWave(*this, 2, 5); }); }

// ---- ">" buttons: open an entry -------------------------------------------

namespace {
void OpenEntry(Edit* edit)
{
    edit->setEnabled(true);
    edit->setFocus();
}
} // namespace

void TForm1::SpeedButton2Click() { RunHandler([this] { OpenEntry(Edit1); }); }
void TForm1::SpeedButton16Click() { RunHandler([this] { OpenEntry(Edit2); }); }
void TForm1::SpeedButton6Click() { RunHandler([this] { OpenEntry(Edit3); }); }

// ---- Frequency and phase entries --------------------------------------------

namespace {
// The entry closes. A keyboard user typing in it goes back to the ">" that
// opened it, not on to whatever follows the field in the tab order.
void CloseEntry(Edit* edit, SpeedButton* opener)
{
    if (edit->hasFocus() && opener->isVisible() && opener->isEnabled())
        opener->setFocus(Qt::OtherFocusReason);
    edit->setEnabled(false);
}

// Enter and Esc in a frequency field. The sweep fields share channel 1's
// handler, which always works on Edit1 whichever field got the key.
void FrequencyEntryKey(char16_t& key, Edit* edit, SpeedButton* opener, UpDown* upDown, bool channel1)
{
    if (key == kEscape) {
        CloseEntry(edit, opener);
        return;
    }
    if (key != kEnter)
        return;
    key = 0;
    const int32_t frequency = EnteredFrequency(edit->text(), PlayingMaxFrequency());
    upDown->setPosition(frequency);
    if (channel1)
        Params().Locked([&](ParameterBlock& b) { b.BaseFreq1 = frequency; });
    edit->setText(QString::number(frequency));
    RestartGenerator(100);
    CloseEntry(edit, opener);
}
} // namespace

void TForm1::Edit1KeyPress(char16_t& key)
{
    RunHandler([&] { FrequencyEntryKey(key, Edit1, SpeedButton2, UpDown2, true); });
}

void TForm1::Edit2KeyPress(char16_t& key)
{
    RunHandler([&] { FrequencyEntryKey(key, Edit2, SpeedButton16, UpDown3, false); });
}

void TForm1::Edit3KeyPress(char16_t& key)
{
    RunHandler([&] {
        if (key == kEscape) {
            CloseEntry(Edit3, SpeedButton6);
            return;
        }
        if (key != kEnter)
            return;
        key = 0;
        const int32_t phase = EnteredPhase(Edit3->text());
        Edit3->setText(QString::number(phase).left(4));
        CloseEntry(Edit3, SpeedButton6);
        RestartGenerator(100);
    });
}

// ---- Up-downs ---------------------------------------------------------------

void TForm1::UpDown2Click(UpDownButton)
{
    RunHandler([this] {
        const int32_t frequency = UpDown2->position();
        Params().Locked([&](ParameterBlock& b) { b.Freq1 = frequency; });
        Edit1->setText(QString::number(frequency));
        RestartGenerator(100);
    });
}

void TForm1::UpDown3Click(UpDownButton)
{
    RunHandler([this] {
        const int32_t frequency = UpDown3->position();
        Params().Locked([&](ParameterBlock& b) { b.Freq2 = frequency; });
        Edit2->setText(QString::number(frequency));
        RestartGenerator(100);
    });
}

void TForm1::UpDown1Click(UpDownButton)
{
    RunHandler([this] {
        const int position = UpDown1->position();
        const int32_t step = Params().Locked([&](ParameterBlock& b) {
            b.FreqStep = FrequencyStepFor(position, b.FreqStep);
            return b.FreqStep;
        });
        Label5->setCaption(QString::number(step));
        UpDown2->setIncrement(step);
        UpDown3->setIncrement(step);
    });
}

void TForm1::UpDown5Click(UpDownButton)
{
    RunHandler([this] {
        const int position = UpDown5->position();
        const int32_t step = Params().Locked([&](ParameterBlock& b) {
            b.AmpStep = AmplitudeStepFor(position, b.AmpStep);
            return b.AmpStep;
        });
        Label7->setCaption(QString::number(step));
        UpDown4->setIncrement(step);
        UpDown6->setIncrement(step);
    });
}

// The amplitude reaches the worker at its next buffer; nothing is derived, so
// in linked mode channel 2 follows only at the next application of the controls.
void TForm1::UpDown4Click(UpDownButton)
{
    RunHandler([this] {
        const int percent = UpDown4->position();
        const int32_t raw = PercentToRaw(percent);
        // The arrows take the amplitude back from a level set in the dialog.
        level1Dbfs.reset();
        Params().Locked([&](ParameterBlock& b) {
            b.Amp1 = raw;
            b.Fine1 = false;
        });
        Label4->setCaption(QString::number(percent));
        RefreshLevelsDialog();
    });
}

void TForm1::UpDown6Click(UpDownButton)
{
    RunHandler([this] {
        const int percent = UpDown6->position();
        const int32_t raw = PercentToRaw(percent);
        level2Dbfs.reset();
        Params().Locked([&](ParameterBlock& b) {
            b.Amp2 = raw;
            b.Fine2 = false;
        });
        Label8->setCaption(QString::number(percent));
        RefreshLevelsDialog();
    });
}

// ---- Channel switches, mode, restart, mixer, help ---------------------------

namespace {
void ApplyIfReady(TForm1& form)
{
    if (Params().Locked([](ParameterBlock& b) { return b.Ready; }))
        form.ApplyControls();
}
} // namespace

void TForm1::CheckBox1Click() { RunHandler([this] { ApplyIfReady(*this); }); }
void TForm1::CheckBox2Click() { RunHandler([this] { ApplyIfReady(*this); }); }

void TForm1::SpeedButton21Click()
{
    RunHandler([this] {
        const bool linked = Params().Locked([](ParameterBlock& b) {
            b.Linked = !b.Linked;
            return b.Linked;
        });
        // Each hint names the mode that the next click turns on.
        if (linked) {
            LoadRunTimeGlyph(SpeedButton21, QStringLiteral("regim2.bmp"));
            SpeedButton21->setHint(QStringLiteral("Включить независимый режим"));
        } else {
            LoadRunTimeGlyph(SpeedButton21, QStringLiteral("regim1.bmp"));
            SpeedButton21->setHint(QStringLiteral("Включить зависимый режим"));
        }
        ApplyControls();
    });
}

void TForm1::SpeedButton4Click() { RunHandler([] { RestartGenerator(1000); }); }

void TForm1::OutputDeviceClick(const std::string& name)
{
    ChooseOutputDevice(name);
    RefreshLevelsDialog(); // it names the device and its format
    serverFormatWatch_->Recheck();
}

void TForm1::OutputFormatClick(SampleFormat format, int32_t sampleRate)
{
    ChooseOutputFormat(format, sampleRate);
    RefreshLevelsDialog();
    serverFormatWatch_->Recheck();
}

void TForm1::ShowServerFormatWarning(const QString& text)
{
    // The menu's greyed line is passed over by the keyboard, and the dialog
    // may be closed: a screen reader hears a new warning as it comes.
    if (!text.isEmpty() && text != serverFormatWarning_) {
        auto* announcer = findChild<Announcer*>(QStringLiteral("serverFormatNews"), Qt::FindDirectChildrenOnly);
        if (announcer == nullptr) {
            announcer = new Announcer(this);
            announcer->setObjectName(QStringLiteral("serverFormatNews"));
        }
        announcer->Announce(text);
    }
    serverFormatWarning_ = text;
    RefreshLevelsDialog();
}

void TForm1::FitFrequencyRange()
{
    const int32_t rate = Params().Locked([](const ParameterBlock& b) { return b.SampleRate; });
    const bool dropped = rate < fittedRate_;
    fittedRate_ = rate;
    const int32_t highest = MaxFrequency(rate);
    for (const auto& [edit, upDown] : {std::pair{Edit1, UpDown2}, std::pair{Edit2, UpDown3}}) {
        upDown->setRange(kFrequencyMin, highest);
        // Only a value above the range is touched: whatever else the field
        // holds is the derivation's to read, as before.
        if (dropped && std::rintl(LeadingNumber(CutChars(Utf8(edit->text()), 16))) > highest)
            edit->setText(QString::number(highest));
    }
}

void TForm1::SpeedButton3Click()
{
    RunHandler([] {
        if (const MixerStart result = StartMixer(); result != MixerStart::Started)
            ShowMessage(MixerProblem(result));
    });
}

void TForm1::SpeedButton5Click() { RunHandler([this] { ShowHelp(this); }); }

// ---- Sweep ------------------------------------------------------------------

namespace {

const QString kStopHint = QStringLiteral("Остановить");

std::array<std::pair<SweepField, Edit*>, 3> SweepFields(TForm1& form)
{
    return {{{SweepField::Start, form.Edit4}, {SweepField::End, form.Edit5}, {SweepField::Step, form.Edit6}}};
}

} // namespace

void TForm1::SpeedButton17Click()
{
    RunHandler([this] {
        const bool on = !Params().Locked([](ParameterBlock& b) { return b.SweepOn; });
        if (!on) {
            Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
            ShowSweepStopped(*this);
            ApplyControls();
            return;
        }
        if (GeneratorRunGoesOn()) {
            StartSweep();
            return;
        }
        // A sweep nobody hears would only pretend: with no run to play it
        // (its device refused at the start, or for good later), the device
        // is asked again, as the restart button would, and the sweep starts
        // with the sound, its start value in the first buffer; a refusal is
        // told again by its box, and the sweep stays off. A field the sweep
        // cannot read is told after the start, which plays all the same, as
        // a sweep started on a playing run would.
        std::exception_ptr unread;
        StartGenerator([this, &unread] {
            try {
                StartSweep();
            } catch (...) {
                unread = std::current_exception();
            }
        });
        if (unread)
            std::rethrow_exception(unread);
    });
}

void TForm1::StartSweep()
{
    Params().Locked([](ParameterBlock& b) { b.SweepOn = true; });
    LoadRunTimeGlyph(SpeedButton17, QStringLiteral("stop.bmp"));
    SpeedButton17->setHint(kStopHint);
    // A field that cannot be read ends the start here: the fields before it
    // are taken and disabled, it and those after it stay as they were.
    for (const auto& [field, edit] : SweepFields(*this)) {
        const std::string text = Utf8(edit->text());
        Params().Locked([&](ParameterBlock& b) { ReadSweepField(b, field, text, kSweepStartCut); });
        edit->setEnabled(false);
    }
    // No application of the controls here: the worker picks the start value
    // up at its next buffer, with channel 2 silent.
    Params().Locked([](ParameterBlock& b) { SetChannelsForSweepStart(b); });
}

void TForm1::SpeedButton18Click()
{
    RunHandler([this] {
        for (const auto& [field, edit] : SweepFields(*this)) {
            const std::string text = Utf8(edit->text());
            Params().Locked([&](ParameterBlock& b) { ReadSweepField(b, field, text, kSweepKindCut); });
        }

        Params().Locked([](ParameterBlock& b) { b.SweepOn = false; });
        ShowSweepStopped(*this);
        ApplyControls();

        bool ampSweep = false;
        const std::array<std::string, 3> texts = Params().Locked([&](ParameterBlock& b) {
            b.AmpSweep = !b.AmpSweep;
            ampSweep = b.AmpSweep;
            return SweepFieldTexts(b);
        });
        ShowSweepKind(*this, ampSweep);
        Edit4->setText(QString::fromStdString(texts[0]));
        Edit5->setText(QString::fromStdString(texts[1]));
        Edit6->setText(QString::fromStdString(texts[2]));
    });
}

} // namespace tonolad::ui

// ---- Levels and dither ------------------------------------------------------

namespace tonolad::ui {

// Like the amplitude arrows, a level reaches the worker at its next buffer
// with nothing derived: no restart of the phase, so no click.
void TForm1::SetChannelLevel(int channel, std::optional<double> dbfs)
{
    (channel == 1 ? level1Dbfs : level2Dbfs) = dbfs;
    UpDown* updown = channel == 1 ? UpDown4 : UpDown6;
    Label* label = channel == 1 ? Label4 : Label8;
    if (dbfs) {
        const int percent = LevelPercent(*dbfs);
        updown->setPosition(percent);
        label->setCaption(QString::number(percent));
    }
    const int32_t raw = PercentToRaw(updown->position());
    Params().Locked([&](ParameterBlock& b) {
        // In the format the stream plays in, as the derivation makes it.
        const double peak = dbfs ? reference::LevelPeak(b.Format, *dbfs) : 0.0;
        (channel == 1 ? b.Amp1 : b.Amp2) = raw;
        (channel == 1 ? b.Fine1 : b.Fine2) = dbfs.has_value();
        (channel == 1 ? b.Peak1 : b.Peak2) = peak;
    });
}

void TForm1::SetDither(bool on)
{
    // Switched off and on again it keeps its seed (the command line's --dither 7).
    if (ditherSeed)
        menuDitherSeed_ = *ditherSeed;
    ditherSeed = on ? std::optional<uint64_t>(menuDitherSeed_) : std::nullopt;
    Params().Locked([&](ParameterBlock& b) {
        b.Dither = on;
        b.DitherSeed = menuDitherSeed_;
    });
}

void TForm1::ShowLevelsDialog()
{
    if (levelsDialog_ == nullptr)
        levelsDialog_ = new LevelsDialog(*this);
    levelsDialog_->Refresh();
    levelsDialog_->show();
    levelsDialog_->raise();
    levelsDialog_->activateWindow();
}

void TForm1::RefreshLevelsDialog()
{
    if (levelsDialog_ != nullptr && levelsDialog_->isVisible())
        levelsDialog_->Refresh();
}

} // namespace tonolad::ui

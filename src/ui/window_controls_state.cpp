// The one place where the window's controls, named as in the layout, meet the
// core's plain values, named by what they are for.
#include "ui/window_controls_state.h"

#include "ui/form1.h"

namespace tonolad::ui {

namespace {

// Both conversions use UTF-8, so Cyrillic text survives the round trip.
std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// A snapshot of the controls as they stand: frequencies and phase stay the text of their fields,
// not parsed or checked here, while amplitudes are up-down positions in percent.
ControlsState ReadControlsState(const TForm1& form)
{
    ControlsState state;
    // The boxes are numbered crosswise to the channels: CheckBox2 belongs to channel 1 and
    // CheckBox1 to channel 2, unlike the edit fields.
    state.channel1.on = form.CheckBox2->isChecked();
    state.channel1.frequencyText = Utf8(form.Edit1->text());
    state.channel1.amplitudePercent = form.UpDown4->position();
    state.channel2.on = form.CheckBox1->isChecked();
    state.channel2.frequencyText = Utf8(form.Edit2->text());
    state.channel2.amplitudePercent = form.UpDown6->position();
    state.phaseText = Utf8(form.Edit3->text());
    // The levels and the seed are taken from the form's own fields, not from a control.
    state.channel1.levelDbfs = form.level1Dbfs;
    state.channel2.levelDbfs = form.level2Dbfs;
    state.ditherSeed = form.ditherSeed;
    return state;
}

// Amplitudes and steps are read twice, as the caption shown and as the up-down's position, so that
// ApplySettingsControls can put both back without working one out from the other.
SettingsControls ReadSettingsControls(const TForm1& form)
{
    SettingsControls s;
    s.channel1.frequencyText = Utf8(form.Edit1->text());
    s.channel1.amplitudeText = Utf8(form.Label4->caption());
    s.channel1.amplitudePercent = form.UpDown4->position();
    s.channel1.on = form.CheckBox2->isChecked();
    s.channel2.frequencyText = Utf8(form.Edit2->text());
    s.channel2.amplitudeText = Utf8(form.Label8->caption());
    s.channel2.amplitudePercent = form.UpDown6->position();
    s.channel2.on = form.CheckBox1->isChecked();
    s.phaseText = Utf8(form.Edit3->text());
    s.frequencyStepText = Utf8(form.Label5->caption());
    s.frequencyStepPosition = form.UpDown1->position();
    s.amplitudeStepText = Utf8(form.Label7->caption());
    s.amplitudeStepPosition = form.UpDown5->position();
    s.sweepStartText = Utf8(form.Edit4->text());
    s.sweepEndText = Utf8(form.Edit5->text());
    s.sweepStepText = Utf8(form.Edit6->text());
    return s;
}

// The reverse of ReadSettingsControls, control for control: a value read there but not set here
// would leave its control as it was.
void ApplySettingsControls(TForm1& form, const SettingsControls& s)
{
    // In the order of the file's lines, as the window has always taken them.
    form.Edit1->setText(FromUtf8(s.channel1.frequencyText));
    form.Label4->setCaption(FromUtf8(s.channel1.amplitudeText));
    form.UpDown4->setPosition(s.channel1.amplitudePercent);
    form.Edit3->setText(FromUtf8(s.phaseText));
    form.CheckBox1->setChecked(s.channel2.on);
    form.Edit2->setText(FromUtf8(s.channel2.frequencyText));
    form.Label8->setCaption(FromUtf8(s.channel2.amplitudeText));
    form.UpDown6->setPosition(s.channel2.amplitudePercent);
    // Channel 1's box waits until after channel 2's values because its line does: the file's fifth
    // line is channel 2's switch, the ninth channel 1's.
    form.CheckBox2->setChecked(s.channel1.on);
    form.Label5->setCaption(FromUtf8(s.frequencyStepText));
    form.UpDown1->setPosition(s.frequencyStepPosition);
    form.Label7->setCaption(FromUtf8(s.amplitudeStepText));
    form.UpDown5->setPosition(s.amplitudeStepPosition);
    form.Edit4->setText(FromUtf8(s.sweepStartText));
    form.Edit5->setText(FromUtf8(s.sweepEndText));
    form.Edit6->setText(FromUtf8(s.sweepStepText));
}

} // namespace tonolad::ui

#include "ui/window_controls_state.h"

#include "ui/form1.h"

namespace tonolad::ui {

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

ControlsState ReadControlsState(const TForm1& form)
{
    ControlsState state;
    state.CheckBox1 = form.CheckBox1->isChecked();
    state.CheckBox2 = form.CheckBox2->isChecked();
    state.Edit1 = Utf8(form.Edit1->text());
    state.Edit2 = Utf8(form.Edit2->text());
    state.Edit3 = Utf8(form.Edit3->text());
    state.UpDown4 = form.UpDown4->position();
    state.UpDown6 = form.UpDown6->position();
    return state;
}

SettingsControls ReadSettingsControls(const TForm1& form)
{
    SettingsControls s;
    s.Edit1 = Utf8(form.Edit1->text());
    s.Edit2 = Utf8(form.Edit2->text());
    s.Edit3 = Utf8(form.Edit3->text());
    s.Edit4 = Utf8(form.Edit4->text());
    s.Edit5 = Utf8(form.Edit5->text());
    s.Edit6 = Utf8(form.Edit6->text());
    s.Label4 = Utf8(form.Label4->caption());
    s.Label5 = Utf8(form.Label5->caption());
    s.Label7 = Utf8(form.Label7->caption());
    s.Label8 = Utf8(form.Label8->caption());
    s.CheckBox1 = form.CheckBox1->isChecked();
    s.CheckBox2 = form.CheckBox2->isChecked();
    s.UpDown1 = form.UpDown1->position();
    s.UpDown4 = form.UpDown4->position();
    s.UpDown5 = form.UpDown5->position();
    s.UpDown6 = form.UpDown6->position();
    return s;
}

void ApplySettingsControls(TForm1& form, const SettingsControls& s)
{
    form.Edit1->setText(FromUtf8(s.Edit1));
    form.Label4->setCaption(FromUtf8(s.Label4));
    form.UpDown4->setPosition(s.UpDown4);
    form.Edit3->setText(FromUtf8(s.Edit3));
    form.CheckBox1->setChecked(s.CheckBox1);
    form.Edit2->setText(FromUtf8(s.Edit2));
    form.Label8->setCaption(FromUtf8(s.Label8));
    form.UpDown6->setPosition(s.UpDown6);
    form.CheckBox2->setChecked(s.CheckBox2);
    form.Label5->setCaption(FromUtf8(s.Label5));
    form.UpDown1->setPosition(s.UpDown1);
    form.Label7->setCaption(FromUtf8(s.Label7));
    form.UpDown5->setPosition(s.UpDown5);
    form.Edit4->setText(FromUtf8(s.Edit4));
    form.Edit5->setText(FromUtf8(s.Edit5));
    form.Edit6->setText(FromUtf8(s.Edit6));
}

} // namespace tonolad::ui

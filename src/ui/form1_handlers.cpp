// The main window's behaviour. Not built yet: every handler below is still empty.
#include "ui/form1.h"

namespace tonolad::ui {

void TForm1::FormCreate() {}
void TForm1::FormShow() {}
void TForm1::FormKeyDown(int, Qt::KeyboardModifiers) {}
void TForm1::FormClose() {}
void TForm1::FormDestroy() {}
void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
void TForm1::SpeedButton3Click() {}
void TForm1::SpeedButton4Click() {}
void TForm1::SpeedButton5Click() {}
void TForm1::SpeedButton6Click() {}
void TForm1::SpeedButton7Click() {}
void TForm1::SpeedButton8Click() {}
void TForm1::SpeedButton9Click() {}
void TForm1::SpeedButton10Click() {}
void TForm1::SpeedButton11Click() {}
void TForm1::SpeedButton12Click() {}
void TForm1::SpeedButton13Click() {}
void TForm1::SpeedButton14Click() {}
void TForm1::SpeedButton15Click() {}
void TForm1::SpeedButton16Click() {}
void TForm1::SpeedButton17Click() {}
void TForm1::SpeedButton18Click() {}
void TForm1::SpeedButton21Click() {}
void TForm1::Edit1KeyPress(char16_t&) {}
void TForm1::Edit2KeyPress(char16_t&) {}
void TForm1::Edit3KeyPress(char16_t&) {}
void TForm1::UpDown1Click(UpDownButton) {}
void TForm1::UpDown2Click(UpDownButton) {}
void TForm1::UpDown3Click(UpDownButton) {}
void TForm1::UpDown4Click(UpDownButton) {}
void TForm1::UpDown5Click(UpDownButton) {}
void TForm1::UpDown6Click(UpDownButton) {}
void TForm1::CheckBox1Click() {}
void TForm1::CheckBox2Click() {}
void TForm1::ApplyControls() {}

} // namespace tonolad::ui

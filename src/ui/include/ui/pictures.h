#pragma once
// Button pictures that the program loads at run time ("regim1.bmp",
// "regim2.bmp", "pusk.bmp", "stop.bmp"), and the program's icon.
#include <QIcon>
#include <QString>

namespace tonolad::ui {

class SpeedButton;

// Gives the button the picture from the file of that name in the current
// directory; when it cannot be read there, the installed one
// (<prefix>/share/tonolad/pictures, ui/data_folder.h); when neither can, the
// copy built into the program. It keeps its old one only when neither the
// files nor the built-in copy can be read.
void LoadRunTimeGlyph(SpeedButton* button, const QString& fileName);

// The program's icon in every size it is drawn in, rendered at build time from
// the same scalable drawing that is installed for the desktop.
QIcon ProgramIcon();

} // namespace tonolad::ui

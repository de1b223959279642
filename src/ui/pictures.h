#pragma once
// Button pictures that the program loads at run time from the current
// directory ("regim1.bmp", "regim2.bmp", "pusk.bmp", "stop.bmp").
#include <QImage>
#include <QString>

namespace tonolad::ui {

class SpeedButton;

// The picture from the file of that name in the current directory; when it
// cannot be read there, the copy built into the program.
QImage RunTimePicture(const QString& fileName);

// Gives the button that picture (it keeps its old one only when neither the
// file nor the built-in copy can be read).
void LoadRunTimeGlyph(SpeedButton* button, const QString& fileName);

} // namespace tonolad::ui

#pragma once
// The window's submenu «Формат вывода»: the sample formats and the rates,
// the ones that play checked. A choice is kept for the output device in
// tonolad.conf (userfiles/kept_stream_format.h) and played at once: the
// generator restarts at it, as after a choice of device.
#include <QString>
#include <cstdint>
#include <functional>

#include "synth/sample_format.h"

class QMenu;

namespace tonolad::ui {

// A format as the menu and the levels dialog name it: «16 бит», «24 бита»,
// «32 бита», «32 бита с плавающей точкой».
QString FormatCaption(SampleFormat format);
// A rate as they name it: «96000 Гц».
QString RateCaption(int32_t sampleRate);
// What plays, in one line: «24 бита, 96000 Гц».
QString StreamFormatCaption(SampleFormat format, int32_t sampleRate);

// Adds the submenu to menu: a line of warning first when there is one (the
// server plays another format; unchosen, greyed), then the formats, then the
// rates, each checkable, `format` and `sampleRate` checked. A choice calls
// choose with the format and rate it asks for (the other one as it is).
void AddOutputFormatMenu(QMenu& menu, SampleFormat format, int32_t sampleRate, const QString& warning,
                         const std::function<void(SampleFormat, int32_t)>& choose);

// The menu's choice: the generator restarts at it with the pause of the
// window's other restarts; once it plays, the choice is kept for the device.
// One the device refuses shows the device error (as any start does), leaves
// the window silent at it for this run, and is not kept. Raises what the
// restart raises, and an error when the choice could not be kept (it plays
// all the same).
void ChooseOutputFormat(SampleFormat format, int32_t sampleRate);

} // namespace tonolad::ui

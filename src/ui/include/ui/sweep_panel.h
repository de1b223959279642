#pragma once
// The sweep panel's look by sweep kind and state.

namespace tonolad::ui {

class TForm1;

// Units beside the three fields and the kind button's caption:
// frequency kind "Гц", "Гц", "Окт", "f<"; amplitude kind "%", "%", "%", "A<".
void ShowSweepKind(TForm1& form, bool ampSweep);

// The start/stop button offers a start again, the fields can be edited and
// the bar stands at 0.
void ShowSweepStopped(TForm1& form);

} // namespace tonolad::ui

#pragma once
// The main window's controls as the plain values that the derivation and the
// settings file work on.
#include "engine/derive_parameters.h"
#include "settings/settings_file.h"

namespace tonolad::ui {

class TForm1;

// What DeriveParameters reads: the channel switches, the frequency and phase
// texts (UTF-8), the amplitude positions, and the levels and the dither the
// window holds for this run.
ControlsState ReadControlsState(const TForm1& form);

// Everything the settings file holds of the controls.
SettingsControls ReadSettingsControls(const TForm1& form);

// Puts loaded settings into the controls. Switching a check box runs its click
// handler, which does nothing before start-up has finished.
void ApplySettingsControls(TForm1& form, const SettingsControls& settings);

} // namespace tonolad::ui

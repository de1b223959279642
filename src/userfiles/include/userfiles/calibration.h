#pragma once
// The calibration of an output device: the Vrms a full-scale sine gives at its
// output, as a meter read it. Kept per device in the per-user tonolad.conf
// (userfiles/remembered_device.h: the same file), group "calibration", never in
// tonolad.dat. A change of the mixer's or the sound server's volume voids it;
// the program cannot see that, the levels dialog says so.
#include <optional>
#include <string>

namespace tonolad::userfiles {

// The calibration kept for the device; nothing when none is, or what is kept
// is no voltage above 0.
std::optional<double> KeptCalibration(const std::string& device);

// Keeps it (a value of nothing forgets it); false when the file cannot be written.
bool KeepCalibration(const std::string& device, std::optional<double> fullScaleVrms);

} // namespace tonolad::userfiles

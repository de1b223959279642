#pragma once
// The output device chosen from the window's menu, kept per user where the
// desktop keeps programs' settings: $XDG_CONFIG_HOME/tonolad/tonolad.conf
// (~/.config/tonolad/tonolad.conf when XDG_CONFIG_HOME is unset), key
// sound/device. Never in tonolad.dat: that file is the window's 18 lines, kept
// in the directory the program starts from, and stays exactly that.
#include <QString>
#include <optional>
#include <string>

namespace tonolad::userfiles {

// The file, as the environment names it now.
QString RememberedDeviceFile();

// The device kept there; nothing when none is (or the file cannot be read).
std::optional<std::string> RememberedOutputDevice();

// Keeps the device; false when the file cannot be written.
bool RememberOutputDevice(const std::string& name);

// The generator plays on the remembered device from its next start, if one is
// kept. The program calls it before the window starts the generator, unless
// the command line named a device for this run.
void UseRememberedOutputDevice();

} // namespace tonolad::userfiles

#pragma once
// alsa-lib prints its own errors to standard error unless told otherwise, and
// so do libraries that its plugins load; the program says what failed itself,
// in its own words, where it matters.
#include <string>

namespace tonolad::platform {

// Turns alsa-lib's printing off for the whole process; only the first call
// does anything.
void SilenceAlsaOnce();

// The same before `pcm` is opened, and for the library its plugin loads when
// that one prints through a handler of its own: libjack (five lines when no
// JACK server runs; the plugin already asks it not to start one).
void SilenceAlsaBeforeOpening(const std::string& pcm);

} // namespace tonolad::platform

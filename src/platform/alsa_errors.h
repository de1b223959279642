#pragma once
// alsa-lib prints its own errors to standard error unless told otherwise; the
// program says what failed itself, in its own words, where it matters.

namespace tonolad::platform {

// Turns alsa-lib's printing off for the whole process; only the first call
// does anything.
void SilenceAlsaOnce();

} // namespace tonolad::platform

#pragma once
// Whether what a sound server plays changes the signal the program makes, and
// the one line that tells the user so, naming both formats.
#include <string>

#include "platform/server_format.h"

namespace tonolad::platform {

struct FormatDifference {
    bool resampled = false; // the rates differ
    int truncatedTo = 0;    // the bits the signal keeps when the server keeps fewer; 0 when none are lost
    bool Any() const { return resampled || truncatedTo != 0; }
    bool operator==(const FormatDifference&) const = default;
};

// The bits of a sample's resolution at full scale: 16, 24, 32, and 24 for a
// float (its significand).
int ResolutionBits(SampleKind kind);

// Integers widened, and integers of up to 24 bits in a float, are the same
// samples: no difference. A float's samples in 32-bit integers keep steps of
// 2^-31 of full scale, finer than any converter resolves: no difference
// either. A float in 16 or 24 bits, or 32-bit integers in a float, lose bits.
// An unknown played kind compares only the rates.
FormatDifference Compare(const StreamSpec& asked, const ServerFormat& played);

enum class MessageLanguage { English, Russian };

// "the sound server plays s16 48000 Hz: the s24 96000 Hz stream is resampled
// and truncated to 16 bits"; empty when nothing differs or the server's
// answer is not Known.
std::string DifferenceMessage(const StreamSpec& asked, const ServerFormat& played, MessageLanguage language);

} // namespace tonolad::platform

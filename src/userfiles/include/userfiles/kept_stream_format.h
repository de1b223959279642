#pragma once
// The rate and sample format chosen in the window's menu, kept per output
// device in the per-user tonolad.conf (userfiles/remembered_device.h: the
// same file), group "stream_format", never in tonolad.dat. A device with none
// kept plays the program's own 16 bits at 48000 Hz.
#include <cstdint>
#include <string>

#include "synth/sample_format.h"

namespace tonolad::userfiles {

struct StreamChoice {
    int32_t sampleRate;
    SampleFormat format;
    bool operator==(const StreamChoice&) const = default;
};

// What is kept for the device; 16 bits at 48000 Hz when nothing is, or what is
// kept is no format and rate the stream has.
StreamChoice KeptStreamFormat(const std::string& device);

// Keeps it; false when the file cannot be written.
bool KeepStreamFormat(const std::string& device, StreamChoice choice);

// The generator's next start plays at what is kept for the device it plays
// on now. The program calls it once the device of the run is set, and the
// window's device menu on every choice.
void UseKeptStreamFormat();

} // namespace tonolad::userfiles

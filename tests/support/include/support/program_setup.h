#pragma once
// The generator set up as the program starts it, without a window: the
// built-in settings (DefaultSettings) in the shared parameter block and in
// the controls the derivation reads, at the program's sample rate.
#include <cstdint>

#include "engine/derive_parameters.h"
#include "engine/parameter_block.h"
#include "settings/settings_file.h"

namespace tonolad::testing {

// Resets the shared block to the built-in settings, 48000 samples per second
// and bufferSize bytes per buffer (the program's 65536 unless a test wants
// more buffer boundaries), and returns the controls as the window shows them
// after loading those settings.
inline ControlsState ProgramSetup(int32_t bufferSize = 65536)
{
    SettingsControls settings;
    Params().Reset();
    Params().Locked([&](ParameterBlock& b) {
        DefaultSettings(settings, b);
        b.SampleRate = 48000;
        b.BufferSize = bufferSize;
    });
    return ControlsAfterLoading(settings);
}

} // namespace tonolad::testing

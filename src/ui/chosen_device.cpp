/*
 * Passes the chosen PCM name on to the generator's output setting.
 */
#include "ui/chosen_device.h"

#include "engine/generator_lifecycle.h"

namespace tonolad::ui {

void PlayOnOutputDevice(const std::string& pcmName)
{
    SetOutputDevice(pcmName);
}

} // namespace tonolad::ui

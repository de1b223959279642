#include "engine/output_devices.h"

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "platform/pcm_list.h"

namespace tonolad {

std::vector<OutputDeviceInfo> OutputDevices()
{
    std::vector<OutputDeviceInfo> devices;
    for (platform::PlaybackPcm& pcm : platform::ListPlaybackPcms())
        devices.push_back({std::move(pcm.name), std::move(pcm.description), std::move(pcm.details)});
    return devices;
}

std::vector<OutputDeviceInfo> PlayableOutputDevices(const std::string& current)
{
    std::vector<OutputDeviceInfo> playable;
    for (OutputDeviceInfo& device : OutputDevices()) {
        if (device.name != current) {
            const platform::PcmAvailability availability = platform::ProbePlaybackPcm(device.name);
            if (availability == platform::PcmAvailability::Unusable && device.name != "default")
                continue;
            device.busy = availability == platform::PcmAvailability::Busy;
        }
        playable.push_back(std::move(device));
    }
    return playable;
}

std::string DeviceErrorMessage(const std::string& device, const std::string& reason)
{
    // On "default" the message stays the short one the user has always read:
    // the device is then whatever the desktop made it.
    if (device == "default")
        return kDeviceError;
    std::string message = std::string(kDeviceError) + ": " + VisibleText(device);
    if (!reason.empty())
        message += " (" + VisibleText(reason) + ")";
    return message;
}

std::string CurrentDeviceErrorMessage()
{
    return DeviceErrorMessage(OutputDevice(), CurrentSoundBackend()->LastError());
}

} // namespace tonolad

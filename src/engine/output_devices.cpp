#include "engine/output_devices.h"

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "platform/pcm_list.h"
#include "platform/pcm_probe.h"
#include "platform/pcm_server.h"

#include <chrono>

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
    // The menu waits for this: a working PCM answers in a few milliseconds
    // (a sound server's plugin in about ten), a stopped server never.
    constexpr std::chrono::milliseconds kEach{400};
    constexpr std::chrono::milliseconds kAll{1000};

    // A PCM of a sound server other than the one played on is not opened:
    // that would connect to the server (or have the pulse plugin start one)
    // each time the menu opens. It is offered while its socket is there.
    const platform::SoundServerKind inUse = platform::ServerOfPcm(current).kind;
    std::vector<OutputDeviceInfo> listed;
    std::vector<bool> probe;
    std::vector<std::string> names;
    for (OutputDeviceInfo& device : OutputDevices()) {
        const platform::PcmServer server = platform::ServerOfPcm(device.name);
        const bool otherServer =
            device.name != current && server.kind != platform::SoundServerKind::None && server.kind != inUse;
        if (otherServer && device.name != "default" && !platform::ServerSocketPresent(server))
            continue;
        probe.push_back(device.name != current && !otherServer);
        if (probe.back())
            names.push_back(device.name);
        listed.push_back(std::move(device));
    }
    const std::vector<platform::PcmAvailability> found = platform::ProbePlaybackPcms(names, kEach, kAll);

    std::vector<OutputDeviceInfo> playable;
    size_t probed = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        OutputDeviceInfo& device = listed[i];
        if (probe[i]) {
            const platform::PcmAvailability availability = found[probed++];
            if (availability == platform::PcmAvailability::Unusable && device.name != "default")
                continue;
            device.busy = availability == platform::PcmAvailability::Busy;
            device.silent = availability == platform::PcmAvailability::NoAnswer;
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

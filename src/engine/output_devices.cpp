#include "engine/output_devices.h"

#include "engine/errors.h"
#include "engine/generator_lifecycle.h"
#include "platform/pcm_list.h"
#include "platform/pcm_probe.h"
#include "platform/pcm_server.h"

#include <chrono>

namespace tonolad {

namespace {

// The playback devices ALSA names now, in its order; empty when it names none
// or cannot list them.
std::vector<OutputDeviceInfo> OutputDevices()
{
    std::vector<OutputDeviceInfo> devices;
    for (platform::PlaybackPcm& pcm : platform::ListPlaybackPcms())
        devices.push_back({std::move(pcm.name), std::move(pcm.description), std::move(pcm.details)});
    return devices;
}

} // namespace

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

namespace {

// The kind in plain words, and what the user can do about it.
struct Plain {
    std::string reason;
    std::string action;
};

// The way out that is always there: another device from the menu.
std::string Choose(const std::string& start, const char* which)
{
    return start + which + "устройство в контекстном меню «Устройство вывода» (правая кнопка мыши в окне программы).";
}

Plain PlainWords(const std::string& device, platform::DeviceFault fault)
{
    using platform::DeviceFault;
    switch (fault) {
    case DeviceFault::NoServer:
        return {"звуковой сервер не отвечает: он не запущен или перезапускается",
                Choose("Запустите звуковой сервер (PulseAudio или PipeWire) или выберите ", "другое ")};
    case DeviceFault::NoCard:
        // "default" reaches a card when no sound server has taken it over.
        if (device == "default")
            return {"нет ни звукового сервера, ни звуковой карты",
                    Choose("Запустите звуковой сервер (PulseAudio или PipeWire) или выберите ", "")};
        return {"звуковой карты этого устройства нет: она отключена или не найдена",
                Choose("Подключите звуковую карту или выберите ", "другое ")};
    case DeviceFault::Busy:
        return {"устройство занято другой программой",
                Choose("Закройте программу, которая его занимает, или выберите ", "другое ")};
    case DeviceFault::UnknownName:
        return {"ALSA не знает устройства с таким именем", Choose("Выберите ", "")};
    case DeviceFault::FormatRefused:
        return {"устройство не принимает звук программы (16 бит, стерео, 48000 Гц)", Choose("Выберите ", "другое ")};
    case DeviceFault::None:
    case DeviceFault::Other:
        break;
    }
    return {"устройство не открывается",
            Choose("Нажмите «Перезапуск генератора», чтобы попробовать снова, или выберите ", "другое ")};
}

} // namespace

std::string DeviceErrorMessage(const std::string& device, const std::string& reason, platform::DeviceFault fault)
{
    const Plain plain = PlainWords(device, fault);
    std::string message = std::string(kDeviceError) + "\n";
    message += "Устройство: " + VisibleText(device) + "\n";
    message += "Причина: " + std::string(plain.reason) + ".\n";
    message += plain.action;
    if (!reason.empty())
        message += "\n(ALSA: " + VisibleText(reason) + ")";
    return message;
}

std::string CurrentDeviceErrorMessage()
{
    const std::shared_ptr<platform::SoundBackend> backend = CurrentSoundBackend();
    return DeviceErrorMessage(OutputDevice(), backend->LastError(), backend->LastFault());
}

std::string DeviceErrorLine(const std::string& device, const std::string& reason)
{
    return "tonolad: cannot play on ALSA device \"" + VisibleText(device) +
           "\": " + (reason.empty() ? std::string("it cannot be opened for playback") : VisibleText(reason));
}

std::string DeviceLostLine(const std::string& device, const std::string& reason)
{
    return "tonolad: the sound device \"" + VisibleText(device) + "\" stopped (" +
           (reason.empty() ? std::string("no reason given") : VisibleText(reason)) +
           "); waiting for it to come back";
}

std::string DeviceBackLine(const std::string& device)
{
    return "tonolad: the sound device \"" + VisibleText(device) + "\" plays again";
}

} // namespace tonolad

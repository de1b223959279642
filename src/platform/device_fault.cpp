#include "platform/device_fault.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace tonolad::platform {

DeviceFault OpenFault(int err, PcmKind kind)
{
    switch (-err) {
    case EBUSY:
    case EAGAIN: // a plugin's way of saying busy
        return DeviceFault::Busy;
    case ECONNREFUSED: // the pulse plugin: no server at the socket, or no socket
    case EHOSTDOWN:    // PipeWire's plugin: the same
    case ECONNRESET:
    case ENOTCONN:
        return DeviceFault::NoServer;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // ALSA says "No such file or directory" alike for a name it does not
        // know, for a card that is not there and for "default" on a system
        // without either.
        if (kind == PcmKind::Undefined)
            return DeviceFault::UnknownName;
        return kind == PcmKind::ServerPlugin ? DeviceFault::NoServer : DeviceFault::NoCard;
    default:
        return kind == PcmKind::Undefined ? DeviceFault::UnknownName : DeviceFault::Other;
    }
}

DeviceFault SetupFault(int err)
{
    return err == -EINVAL ? DeviceFault::FormatRefused : DeviceFault::Other;
}

bool WaitingMayMend(DeviceFault fault)
{
    return fault != DeviceFault::UnknownName && fault != DeviceFault::FormatRefused;
}

PcmKind KindOfPcm(const std::string& name)
{
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr)
        return PcmKind::Other;
    PcmKind kind = PcmKind::Other;
    snd_config_t* pcms = nullptr;
    snd_config_t* node = nullptr;
    const std::string base = name.substr(0, name.find(':'));
    if (snd_config_search(top, "pcm", &pcms) < 0 || snd_config_search(pcms, base.c_str(), &node) < 0) {
        kind = PcmKind::Undefined;
    } else {
        // Followed with its arguments, as an open follows it; "default" on a
        // system without a card leads nowhere, and stays Other.
        snd_config_t* definition = nullptr;
        if (snd_config_search_definition(top, "pcm", name.c_str(), &definition) >= 0) {
            snd_config_t* type = nullptr;
            const char* id = nullptr;
            if (snd_config_search(definition, "type", &type) >= 0 && snd_config_get_string(type, &id) >= 0 &&
                id != nullptr && (std::strcmp(id, "pulse") == 0 || std::strcmp(id, "pipewire") == 0))
                kind = PcmKind::ServerPlugin;
            snd_config_delete(definition);
        }
    }
    snd_config_unref(top);
    return kind;
}

} // namespace tonolad::platform

#include "platform/pcm_server.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "alsa_config.h"
#include "alsa_errors.h"

namespace tonolad::platform {
namespace {

// Deeper than any chain of plugins a configuration makes; a loop ends here.
constexpr int kMostHops = 16;

PcmServer OfName(snd_config_t* top, const char* base, const std::string& name, int hops);

// A PCM's definition: an alias (a string naming another PCM) or a compound
// with a type, which may pass its sound on to a slave.
PcmServer OfDefinition(snd_config_t* top, snd_config_t* conf, int hops)
{
    if (hops > kMostHops)
        return {};
    const char* alias = nullptr;
    if (snd_config_get_string(conf, &alias) >= 0 && alias != nullptr)
        return OfName(top, "pcm", alias, hops + 1);
    if (snd_config_get_type(conf) != SND_CONFIG_TYPE_COMPOUND)
        return {};
    const std::string type = ConfigString(conf, "type");
    if (type == "pulse")
        return {SoundServerKind::PulseAudio, ConfigString(conf, "server")};
    if (type == "pipewire")
        return {SoundServerKind::PipeWire, ConfigString(conf, "server")};
    if (type == "jack")
        return {SoundServerKind::Jack, {}};
    // Where the plugins keep the PCM they play on: slave.pcm (a slave may
    // also name a pcm_slave definition), asym's playback.pcm, a52's slavepcm.
    for (const char* key : {"slave", "playback"}) {
        snd_config_t* slave = nullptr;
        if (snd_config_search(conf, key, &slave) < 0)
            continue;
        const char* slaveName = nullptr;
        if (snd_config_get_string(slave, &slaveName) >= 0 && slaveName != nullptr)
            return OfName(top, std::string(key) == "slave" ? "pcm_slave" : "pcm", slaveName, hops + 1);
        snd_config_t* pcm = nullptr;
        if (snd_config_search(slave, "pcm", &pcm) >= 0)
            return OfDefinition(top, pcm, hops + 1);
    }
    const std::string slavePcm = ConfigString(conf, "slavepcm");
    if (!slavePcm.empty())
        return OfName(top, "pcm", slavePcm, hops + 1);
    return {};
}

PcmServer OfName(snd_config_t* top, const char* base, const std::string& name, int hops)
{
    OwnedConfig definition;
    if (hops > kMostHops || snd_config_search_definition(top, base, name.c_str(), definition.Out()) < 0)
        return {};
    if (std::string(base) == "pcm_slave") {
        snd_config_t* pcm = nullptr;
        if (snd_config_search(definition.Get(), "pcm", &pcm) < 0)
            return {};
        return OfDefinition(top, pcm, hops + 1);
    }
    return OfDefinition(top, definition.Get(), hops);
}

bool IsSocket(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// libpulse's server list: addresses separated by spaces, each perhaps behind
// "{machine id}"; a local one is "unix:PATH" or a bare absolute path.
bool PulseAddressesPresent(const std::string& list)
{
    std::istringstream words(list);
    for (std::string word; words >> word;) {
        if (word.front() == '{') {
            const size_t end = word.find('}');
            if (end == std::string::npos)
                continue;
            word.erase(0, end + 1);
        }
        if (word.rfind("unix:", 0) == 0)
            word.erase(0, 5);
        else if (word.front() != '/')
            return true; // a host: nothing to look at without connecting
        if (IsSocket(word))
            return true;
    }
    return false;
}

bool PulsePresent(const std::string& address)
{
    if (!address.empty())
        return PulseAddressesPresent(address);
    if (const std::string list = Environment("PULSE_SERVER"); !list.empty())
        return PulseAddressesPresent(list);
    std::string runtime = Environment("PULSE_RUNTIME_PATH");
    if (runtime.empty() && !Environment("XDG_RUNTIME_DIR").empty())
        runtime = Environment("XDG_RUNTIME_DIR") + "/pulse";
    return (!runtime.empty() && IsSocket(runtime + "/native")) || IsSocket("/var/run/pulse/native");
}

bool PipeWirePresent(const std::string& address)
{
    std::string remote = !address.empty() ? address : Environment("PIPEWIRE_REMOTE");
    if (remote.empty())
        remote = "pipewire-0";
    if (remote.front() == '/')
        return IsSocket(remote);
    for (const char* dir : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
        if (const std::string value = Environment(dir); !value.empty())
            return IsSocket(value + "/" + remote);
    return false;
}

// jackd's first socket, /dev/shm/jack_<server>_<uid>_0 (without the uid for a
// server open to all users).
bool JackPresent()
{
    std::string server = Environment("JACK_DEFAULT_SERVER");
    if (server.empty())
        server = "default";
    const std::string prefix = "/dev/shm/jack_" + server + "_";
    return IsSocket(prefix + std::to_string(::getuid()) + "_0") ||
           (std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr && IsSocket(prefix + "0"));
}

} // namespace

PcmServer ServerOfPcm(const std::string& name)
{
    SilenceAlsaOnce();
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr)
        return {};
    const PcmServer server = OfName(top, "pcm", name, 0);
    snd_config_unref(top);
    return server;
}

bool ServerSocketPresent(const PcmServer& server)
{
    switch (server.kind) {
    case SoundServerKind::None:
        return true;
    case SoundServerKind::PulseAudio:
        return PulsePresent(server.address);
    case SoundServerKind::PipeWire:
        return PipeWirePresent(server.address);
    case SoundServerKind::Jack:
        return JackPresent();
    }
    return true;
}

} // namespace tonolad::platform

#include "alsa_errors.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <mutex>

#include "platform/pcm_server.h"

namespace tonolad::platform {
namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void QuietJack(const char*) {}

// libjack's handlers are the process's; the library, loaded here first, is
// the one the plugin then links to, and stays loaded for it.
void SilenceJackOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* jack = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (jack == nullptr)
            return; // not installed: the plugin will not open either
        using SetHandler = void (*)(void (*)(const char*));
        for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<SetHandler>(::dlsym(jack, setter)); set != nullptr)
                set(&QuietJack);
    });
}

} // namespace

void SilenceAlsaOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

void SilenceAlsaBeforeOpening(const std::string& pcm)
{
    SilenceAlsaOnce();
    if (ServerOfPcm(pcm).kind == SoundServerKind::Jack)
        SilenceJackOnce();
}

} // namespace tonolad::platform

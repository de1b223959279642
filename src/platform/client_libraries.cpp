/*
 * Fills a table of function pointers for each sound server's client library through dlopen and
 * dlsym, and hands it out only when complete. The first call to an accessor runs the matching Open
 * inside a static's initialiser, so threads arriving together wait for one attempt and later calls
 * get the same answer, a failure included.
 */
#include "client_libraries.h"

#include <dlfcn.h>

namespace tonolad::platform {
namespace {

// Expands inside Open and uses its handle and functions; the return leaves Open itself at the
// first symbol not found.
#define TONOLAD_LOOK_UP(name)                                                                                        \
    functions.name = reinterpret_cast<decltype(functions.name)>(::dlsym(handle, #name));                            \
    if (functions.name == nullptr)                                                                                   \
        return false;

bool Open(PulseFunctions& functions)
{
    void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    TONOLAD_PULSE_FUNCTIONS(TONOLAD_LOOK_UP)
    return true;
}

bool Open(PipeWireFunctions& functions)
{
    void* handle = ::dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    TONOLAD_PIPEWIRE_FUNCTIONS(TONOLAD_LOOK_UP)
    return true;
}

#undef TONOLAD_LOOK_UP

} // namespace

// Never closed: the pulse and PipeWire ALSA plugins hold the same libraries,
// and PipeWire's state from pw_init stays for the process.
const PulseFunctions* PulseLibrary()
{
    static const PulseFunctions* const library = [] {
        static PulseFunctions functions;
        return Open(functions) ? &functions : nullptr;
    }();
    return library;
}

const PipeWireFunctions* PipeWireLibrary()
{
    static const PipeWireFunctions* const library = [] {
        static PipeWireFunctions functions;
        return Open(functions) ? &functions : nullptr;
    }();
    return library;
}

} // namespace tonolad::platform

#pragma once
// The sound servers' client libraries, opened the first time a server is
// asked and never before: linked, libpulse and libpipewire bring 26 more
// libraries (X11, D-Bus, libsndfile and its codecs) into every start of the
// program, which doubles the time to exec it (4.3 to 8.8 ms, measured), for
// an --export that asks no server. The headers give the types; only the
// functions they do not inline are looked up.
#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>

namespace tonolad::platform {

#define TONOLAD_PULSE_FUNCTIONS(F)                                                                                   \
    F(pa_mainloop_new)                                                                                               \
    F(pa_mainloop_free)                                                                                              \
    F(pa_mainloop_get_api)                                                                                           \
    F(pa_mainloop_prepare)                                                                                           \
    F(pa_mainloop_poll)                                                                                              \
    F(pa_mainloop_dispatch)                                                                                          \
    F(pa_proplist_new)                                                                                               \
    F(pa_proplist_free)                                                                                              \
    F(pa_proplist_sets)                                                                                              \
    F(pa_proplist_gets)                                                                                              \
    F(pa_context_new_with_proplist)                                                                                  \
    F(pa_context_connect)                                                                                            \
    F(pa_context_disconnect)                                                                                         \
    F(pa_context_unref)                                                                                              \
    F(pa_context_get_state)                                                                                          \
    F(pa_context_get_server_info)                                                                                    \
    F(pa_context_get_sink_input_info_list)                                                                           \
    F(pa_context_get_sink_info_by_index)                                                                             \
    F(pa_context_get_sink_info_by_name)                                                                              \
    F(pa_operation_unref)

#define TONOLAD_PIPEWIRE_FUNCTIONS(F)                                                                                \
    F(pw_init)                                                                                                       \
    F(pw_log_set_level)                                                                                              \
    F(pw_main_loop_new)                                                                                              \
    F(pw_main_loop_get_loop)                                                                                         \
    F(pw_main_loop_destroy)                                                                                          \
    F(pw_context_new)                                                                                                \
    F(pw_context_destroy)                                                                                            \
    F(pw_context_load_module)                                                                                        \
    F(pw_context_connect)                                                                                            \
    F(pw_core_disconnect)                                                                                            \
    F(pw_proxy_destroy)                                                                                              \
    F(pw_properties_new)

#define TONOLAD_CLIENT_FUNCTION(name) decltype(&::name) name = nullptr;

// Each member has the name and type of the library's function.
struct PulseFunctions {
    TONOLAD_PULSE_FUNCTIONS(TONOLAD_CLIENT_FUNCTION)
};
struct PipeWireFunctions {
    TONOLAD_PIPEWIRE_FUNCTIONS(TONOLAD_CLIENT_FUNCTION)
};

#undef TONOLAD_CLIENT_FUNCTION

// libpulse.so.0 and libpipewire-0.3.so.0 with every function found, opened
// once for the process; null when the library or one of them is not there.
const PulseFunctions* PulseLibrary();
const PipeWireFunctions* PipeWireLibrary();

} // namespace tonolad::platform

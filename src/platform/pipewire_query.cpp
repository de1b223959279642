/*
 * Connects to a PipeWire server on a main loop of its own and learns its version, its rate
 * settings, the format of one sink and the clock that sink runs at. The callbacks all fill one
 * Query, which each gets as its data pointer, and they run on the calling thread while AskPipeWire
 * iterates the loop. OnGlobal binds the metadata and the profiler and notes the sinks; OnDone
 * moves from step to step as round trips end, picks the sink and binds it; OnProfile ends the last
 * step. The answer needs step 3 and a default rate, while the running clock may be missing.
 */
#include <pipewire/extensions/metadata.h>
#include <pipewire/extensions/profiler.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "client_libraries.h"
#include "server_query.h"

namespace tonolad::platform {
namespace {

// Asked for only once AskPipeWire has found the library.
const PipeWireFunctions& Pw()
{
    return *PipeWireLibrary();
}

// Byte order and planar or interleaved layout make no difference here, and 24 bits in a 32-bit
// word count as S24. Any other format gives nullopt, which leaves the answer's kind empty without
// spoiling its rates.
std::optional<SampleKind> KindOf(uint32_t format)
{
    switch (format) {
    case SPA_AUDIO_FORMAT_S16_LE:
    case SPA_AUDIO_FORMAT_S16_BE:
    case SPA_AUDIO_FORMAT_S16P:
        return SampleKind::S16;
    case SPA_AUDIO_FORMAT_S24_LE:
    case SPA_AUDIO_FORMAT_S24_BE:
    case SPA_AUDIO_FORMAT_S24P:
    case SPA_AUDIO_FORMAT_S24_32_LE:
    case SPA_AUDIO_FORMAT_S24_32_BE:
    case SPA_AUDIO_FORMAT_S24_32P:
        return SampleKind::S24;
    case SPA_AUDIO_FORMAT_S32_LE:
    case SPA_AUDIO_FORMAT_S32_BE:
    case SPA_AUDIO_FORMAT_S32P:
        return SampleKind::S32;
    case SPA_AUDIO_FORMAT_F32_LE:
    case SPA_AUDIO_FORMAT_F32_BE:
    case SPA_AUDIO_FORMAT_F32P:
        return SampleKind::F32;
    default:
        return std::nullopt;
    }
}

// The numbers of a list such as "[ 44100, 48000 96000 ]".
std::vector<unsigned> Numbers(const char* text)
{
    std::vector<unsigned> numbers;
    // Each turn moves forward: it skips one character that is no digit, or strtoul takes at least
    // the digit at p. So the loop ends at the terminating zero, and the example gives 44100, 48000
    // and 96000, whatever separates them.
    for (const char* p = text; *p != '\0';) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        char* end = nullptr;
        numbers.push_back(static_cast<unsigned>(std::strtoul(p, &end, 10)));
        p = end;
    }
    return numbers;
}

// The "name" of a value such as { "name": "alsa_output.usb" }.
std::string JsonName(const char* text)
{
    const char* key = std::strstr(text, "\"name\"");
    if (key == nullptr)
        return {};
    // The 6 is the length of the key with both its quotes, so the next quote found opens the value
    // and the one after closes it. If either is missing the result is empty.
    const char* open = std::strchr(key + 6, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    return close != nullptr ? std::string(open + 1, close) : std::string();
}

// Lives on AskPipeWire's stack. The listeners hold its address and link its hooks into their
// lists, so it must not move, and every linked hook must be removed before it goes.
struct Query {
    pw_main_loop* loop = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreHook{}, registryHook{}, settingsHook{}, defaultsHook{}, profilerHook{}, nodeHook{};
    pw_proxy* settings = nullptr;
    pw_proxy* defaults = nullptr;
    pw_proxy* profiler = nullptr;
    pw_proxy* sink = nullptr;
    std::map<std::string, uint32_t> nodes; // audio sinks by node.name
    std::string defaultSink;
    std::string wantedSink; // the caller's, before the default
    // Stays invalid when no sink can be chosen; then no node is bound, sinkRunning stays false and
    // the clock is not waited for.
    uint32_t sinkId = SPA_ID_INVALID;
    bool sinkRunning = false;
    int syncSeq = -1; // the round trip waited for
    int step = 0;     // 0 globals, 1 metadata, 2 the sink's info and format, 3 its clock, 4 done
    bool failed = false;
    PipeWireAnswer answer;
};

void OnCoreInfo(void* data, const pw_core_info* info)
{
    auto* q = static_cast<Query*>(data);
    if (info->version != nullptr)
        q->answer.version = info->version;
}

void OnCoreError(void* data, uint32_t id, int, int, const char*)
{
    // An error on another object, such as one that vanished before it was bound, leaves the query
    // going. Only one on the core itself, as when the connection breaks, ends the loop.
    if (id == PW_ID_CORE)
        static_cast<Query*>(data)->failed = true;
}

int OnSettings(void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    auto* q = static_cast<Query*>(data);
    // The global settings hang on subject PW_ID_CORE. A null key or value announces a removal, and
    // what was read before then stands.
    if (subject != PW_ID_CORE || key == nullptr || value == nullptr)
        return 0;
    const std::string name = key;
    // The two keys may come in either order. With clock.rate 48000 and clock.force-rate 96000 the
    // result is 96000 both ways, since clock.rate is taken only while nothing is set and a forced
    // rate overwrites. A force-rate of 0 forces nothing and is passed over.
    if (name == "clock.rate" && q->answer.defaultRate == 0)
        q->answer.defaultRate = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (name == "clock.force-rate" && std::strtoul(value, nullptr, 10) != 0)
        q->answer.defaultRate = static_cast<unsigned>(std::strtoul(value, nullptr, 10)); // forced beats the default
    else if (name == "clock.allowed-rates")
        q->answer.allowedRates = Numbers(value);
    return 0;
}

int OnDefaults(void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    // Only stored here: OnDone reads the name when step 1 ends, after the metadata's values have
    // come.
    auto* q = static_cast<Query*>(data);
    if (subject == PW_ID_CORE && key != nullptr && value != nullptr && std::string(key) == "default.audio.sink")
        q->defaultSink = JsonName(value);
    return 0;
}

// The profiler's objects each hold one cycle of one driver: its clock and the
// nodes it drives. The sink's clock is its driver's, whether it drives or follows.
void OnProfile(void* data, const spa_pod* pod)
{
    auto* q = static_cast<Query*>(data);
    // Before step 3 it is not settled which sink is meant or whether it runs, so earlier profiles
    // are dropped; after step 4 the clock is already known.
    if (q->step != 3 || !spa_pod_is_struct(pod))
        return;
    const void* body = SPA_POD_BODY_CONST(pod);
    for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, SPA_POD_BODY_SIZE(pod), object);
         object = static_cast<const spa_pod*>(spa_pod_next(object))) {
        if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler))
            continue;
        // Both start afresh for each object, so that one driver's clock is never paired with
        // another driver's nodes. They are judged only after all properties are read, which makes
        // the order of clock and blocks unimportant.
        spa_fraction rate{0, 0};
        bool ours = false;
        spa_pod_prop* prop = nullptr;
        SPA_POD_OBJECT_FOREACH(reinterpret_cast<const spa_pod_object*>(object), prop)
        {
            spa_pod_parser parser;
            spa_pod_parser_pod(&parser, &prop->value);
            if (prop->key == SPA_PROFILER_clock) {
                // The struct is parsed in order, so the fields ahead of the rate are read only to
                // reach it.
                int32_t flags = 0, id = 0;
                const char* name = nullptr;
                int64_t nsec = 0;
                spa_pod_parser_get_struct(&parser, SPA_POD_Int(&flags), SPA_POD_Int(&id), SPA_POD_String(&name),
                                          SPA_POD_Long(&nsec), SPA_POD_Fraction(&rate));
            } else if (prop->key == SPA_PROFILER_driverBlock || prop->key == SPA_PROFILER_followerBlock) {
                // Only the leading id of the block is needed. If it cannot be read it stays -1,
                // which as unsigned equals SPA_ID_INVALID and cannot match, because step 3 is
                // reached only with a sink that was bound.
                int32_t id = -1;
                spa_pod_parser_get_struct(&parser, SPA_POD_Int(&id));
                ours = ours || static_cast<uint32_t>(id) == q->sinkId;
            }
        }
        // The clock's rate is the length of one sample as a fraction of a second: 1/48000 gives
        // 48000 Hz. A denominator of 0 means that no clock was read, and the wait goes on.
        if (ours && rate.denom != 0) {
            q->answer.runningRate = rate.denom;
            q->step = 4;
        }
    }
}

void OnNodeInfo(void* data, const pw_node_info* info)
{
    // A later change of state overwrites the earlier one; OnDone uses whatever stands when step 2
    // ends.
    static_cast<Query*>(data)->sinkRunning = info->state == PW_NODE_STATE_RUNNING;
}

void OnNodeParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto* q = static_cast<Query*>(data);
    uint32_t mediaType = 0, mediaSubtype = 0;
    // Only raw PCM has a sample format to report. For an encoded stream, or a sink with no format
    // set, kind stays empty.
    if (id != SPA_PARAM_Format || param == nullptr || spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_audio || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_audio_info_raw raw{};
    if (spa_format_audio_raw_parse(param, &raw) >= 0)
        q->answer.kind = KindOf(raw.format);
}

void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* q = static_cast<Query*>(data);
    // The listeners keep pointers to these tables rather than copies, so the tables are static and
    // outlive every call.
    static const pw_metadata_events settingsEvents{PW_VERSION_METADATA_EVENTS, OnSettings};
    static const pw_metadata_events defaultsEvents{PW_VERSION_METADATA_EVENTS, OnDefaults};
    static const pw_profiler_events profilerEvents{PW_VERSION_PROFILER_EVENTS, OnProfile};
    const std::string kind = type;
    if (kind == PW_TYPE_INTERFACE_Metadata && props != nullptr) {
        const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
        const bool isSettings = name != nullptr && std::string(name) == "settings";
        const bool isDefaults = name != nullptr && std::string(name) == "default";
        // One slot and one hook per metadata object, the first of each name winning: a hook
        // already linked into a list must not be added again. For any other name the reference
        // points at defaults, but the next check returns before it is used.
        pw_proxy*& proxy = isSettings ? q->settings : q->defaults;
        if ((!isSettings && !isDefaults) || proxy != nullptr)
            return;
        proxy = static_cast<pw_proxy*>(pw_registry_bind(q->registry, id, type, PW_VERSION_METADATA, 0));
        if (proxy != nullptr)
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(proxy),
                                     isSettings ? &q->settingsHook : &q->defaultsHook,
                                     isSettings ? &settingsEvents : &defaultsEvents, q);
    } else if (kind == PW_TYPE_INTERFACE_Profiler && q->profiler == nullptr) {
        q->profiler = static_cast<pw_proxy*>(pw_registry_bind(q->registry, id, type, PW_VERSION_PROFILER, 0));
        if (q->profiler != nullptr)
            pw_profiler_add_listener(reinterpret_cast<pw_profiler*>(q->profiler), &q->profilerHook, &profilerEvents, q);
    } else if (kind == PW_TYPE_INTERFACE_Node && props != nullptr) {
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        // When two sinks share a name, emplace keeps the id of the first.
        if (name != nullptr && mediaClass != nullptr && std::string(mediaClass) == "Audio/Sink")
            q->nodes.emplace(name, id);
    }
}

void Sync(Query& q)
{
    // The server handles requests in order, so the done event with this number comes after the
    // replies to everything sent before it. The number is kept because OnDone ignores any other.
    q.syncSeq = pw_core_sync(q.core, PW_ID_CORE, q.syncSeq);
}

// Each round trip ends a step: the globals are there (and the metadata
// bound), the metadata's values have come, the sink's info and format have.
void OnDone(void* data, uint32_t id, int seq)
{
    auto* q = static_cast<Query*>(data);
    if (id != PW_ID_CORE || seq != q->syncSeq)
        return;
    if (q->step == 0) {
        // OnGlobal sent its binds while the first round trip was under way, so the metadata's
        // values are certain to be in only after a second one.
        q->step = 1;
        Sync(*q);
    } else if (q->step == 1) {
        // The caller's sink comes first, then the default, then a sole sink. With two sinks and
        // neither name found, sinkId stays invalid and the answer carries the settings alone.
        auto found = q->nodes.find(q->wantedSink);
        if (found == q->nodes.end())
            found = q->nodes.find(q->defaultSink);
        if (found == q->nodes.end() && q->nodes.size() == 1)
            q->sinkId = q->nodes.begin()->second; // the only sink is the one that plays
        else if (found != q->nodes.end())
            q->sinkId = found->second;
        q->step = 2;
        if (q->sinkId != SPA_ID_INVALID) {
            static const pw_node_events nodeEvents{PW_VERSION_NODE_EVENTS, OnNodeInfo, OnNodeParam};
            q->sink = static_cast<pw_proxy*>(
                pw_registry_bind(q->registry, q->sinkId, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (q->sink != nullptr) {
                // The listener goes on before the loop runs again, so the node's info and format
                // cannot be missed. At most one Format is asked for, and its reply comes ahead of
                // the Sync below.
                pw_node_add_listener(reinterpret_cast<pw_node*>(q->sink), &q->nodeHook, &nodeEvents, q);
                pw_node_enum_params(reinterpret_cast<pw_node*>(q->sink), 0, SPA_PARAM_Format, 0, 1, nullptr);
            }
        }
        // Sent even when no sink was bound, since step 2 ends only through OnDone.
        Sync(*q);
    } else if (q->step == 2) {
        // An idle sink has no clock running: its next stream sets it.
        q->step = q->sinkRunning && q->profiler != nullptr ? 3 : 4;
    }
}

void Destroy(pw_proxy*& proxy, spa_hook& hook)
{
    // A null proxy was never bound, so its hook is in no list and must not be removed.
    if (proxy == nullptr)
        return;
    spa_hook_remove(&hook);
    Pw().pw_proxy_destroy(proxy);
    proxy = nullptr;
}

} // namespace

std::optional<PipeWireAnswer> AskPipeWire(const std::string& remote, const std::string& sink, Deadline deadline)
{
    if (PipeWireLibrary() == nullptr)
        return std::nullopt;
    static std::once_flag initialised;
    // pw_init serves the whole process, so it runs once, even when several threads ask at the same
    // time.
    std::call_once(initialised, [] {
        Pw().pw_init(nullptr, nullptr);
        // The client library's own warnings (a refused connection, a
        // missing module) are the program's to put in words.
        Pw().pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
    Query q;
    q.wantedSink = sink;
    q.loop = Pw().pw_main_loop_new(nullptr);
    if (q.loop == nullptr)
        return std::nullopt;
    pw_loop* loop = Pw().pw_main_loop_get_loop(q.loop);
    pw_context* context = Pw().pw_context_new(loop, nullptr, 0);
    if (context != nullptr) {
        // The profiler's messages are decoded by its module in this context
        // too, as for pw-top; without it the driver's clock is not known.
        Pw().pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
        // The connect call takes over these properties, so they are not freed here.
        pw_properties* props =
            remote.empty() ? nullptr : Pw().pw_properties_new(PW_KEY_REMOTE_NAME, remote.c_str(), nullptr);
        q.core = Pw().pw_context_connect(context, props, 0);
    }
    // A refused connection leaves core null. The blocks below are then skipped, and the cleanup
    // still frees the context and the loop.
    if (q.core != nullptr) {
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.info = OnCoreInfo;
            events.done = OnDone;
            events.error = OnCoreError;
            return events;
        }();
        pw_core_add_listener(q.core, &q.coreHook, &coreEvents, &q);
        q.registry = pw_core_get_registry(q.core, PW_VERSION_REGISTRY, 0);
    }
    if (q.registry != nullptr) {
        static const pw_registry_events registryEvents{PW_VERSION_REGISTRY_EVENTS, OnGlobal, nullptr};
        pw_registry_add_listener(q.registry, &q.registryHook, &registryEvents, &q);
        Sync(q);
        pw_loop_enter(loop);
        // The profiler sends what it has gathered about once a second, so
        // the running clock may take until the deadline: the settings and the
        // sink's format stand without it.
        while (q.step != 4 && !q.failed) {
            // The cast rounds down, so less than a millisecond counts as none left. The check also
            // keeps a negative timeout, which would wait without end, from reaching the loop.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || pw_loop_iterate(loop, static_cast<int>(left.count())) < 0)
                break;
        }
        pw_loop_leave(loop);
    }
    // At step 3 only the clock is missing, so running out of time there still gives an answer,
    // with runningRate 0.
    const bool answered = q.step >= 3 && !q.failed;
    // Users go before what they use: proxies, registry, core, context, loop. Each hook is unlinked
    // first, so that no event reaches the Query while its object is destroyed.
    Destroy(q.sink, q.nodeHook);
    Destroy(q.profiler, q.profilerHook);
    Destroy(q.settings, q.settingsHook);
    Destroy(q.defaults, q.defaultsHook);
    if (q.registry != nullptr) {
        spa_hook_remove(&q.registryHook);
        Pw().pw_proxy_destroy(reinterpret_cast<pw_proxy*>(q.registry));
    }
    if (q.core != nullptr) {
        spa_hook_remove(&q.coreHook);
        Pw().pw_core_disconnect(q.core);
    }
    if (context != nullptr)
        Pw().pw_context_destroy(context);
    Pw().pw_main_loop_destroy(q.loop);
    // FromPipeWire falls back on the default rate, so an answer without one is of no use.
    if (!answered || q.answer.defaultRate == 0)
        return std::nullopt;
    return q.answer;
}

} // namespace tonolad::platform

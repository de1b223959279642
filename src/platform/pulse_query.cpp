/*
 * Asks a PulseAudio server for the sample spec of the sink that this process's stream plays to, or
 * of the default sink. AskPulse turns a main loop of its own by hand, and the callbacks, run from
 * its dispatch, fill one Query. Send counts each request and the callbacks count its end; once
 * none is pending, Advance takes the next step. A failed request, a lost connection or the
 * deadline ends it all without an answer.
 */
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "client_libraries.h"
#include "server_query.h"

namespace tonolad::platform {
namespace {

// Asked for only once AskPulse has found the library.
const PulseFunctions& Pa()
{
    return *PulseLibrary();
}

// Byte order makes no difference, and packed 24-bit samples and those in a 32-bit word both count
// as S24.
std::optional<SampleKind> KindOf(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return SampleKind::S16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return SampleKind::S24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        return SampleKind::S32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
        return SampleKind::F32;
    default:
        return std::nullopt; // u8, a-law, mu-law: none of ours
    }
}

struct Query {
    pa_context* context = nullptr;
    std::string defaultSink;
    uint32_t ourSink = PA_INVALID_INDEX; // the sink our own stream plays to
    // Empty until a sink has answered, which also tells OnSink to take only the first entry.
    std::optional<pa_sample_spec> spec;
    PulseAnswer answer;
    int pending = 0; // operations sent and not yet ended
    bool failed = false;
    int step = 0; // 0 connecting, 1 server and inputs asked, 2 sink asked, 3 done
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* q = static_cast<Query*>(data);
    // A list callback comes once per entry with eol 0, then once more with a positive eol, and
    // only that last call ends the operation. A negative eol is an error; pending may then stay
    // above 0, because failed stops everything.
    if (eol < 0) {
        q->failed = true;
    } else if (eol == 0 && info != nullptr && !q->spec) {
        q->spec = info->sample_spec;
        q->answer.sink = info->name != nullptr ? info->name : "";
        q->answer.running = info->state == PA_SINK_RUNNING;
    } else if (eol > 0) {
        --q->pending;
    }
}

void OnServer(pa_context*, const pa_server_info* info, void* data)
{
    auto* q = static_cast<Query*>(data);
    // This reply comes in a single call with no end marker, so it counts as ended at once, even
    // when info is null.
    --q->pending;
    if (info == nullptr) {
        q->failed = true;
        return;
    }
    q->defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
    q->answer.serverName = info->server_name != nullptr ? info->server_name : "";
    if (info->server_name != nullptr && std::string(info->server_name).find("PipeWire") != std::string::npos)
        q->answer.onPipeWire = true;
}

// A sink input is ours when the client behind it is this process: the pulse
// plugin's stream, moved wherever the user or the server's rules put it.
void OnInput(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* q = static_cast<Query*>(data);
    if (eol < 0) {
        q->failed = true;
        return;
    }
    if (eol > 0) {
        --q->pending;
        return;
    }
    // The process id is a text property: process 4321 looks for "4321". Inputs without one are
    // passed over, and the first match is kept.
    const char* pid = Pa().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid != nullptr && std::to_string(::getpid()) == pid && q->ourSink == PA_INVALID_INDEX)
        q->ourSink = info->sink;
}

void Send(Query& q, pa_operation* operation)
{
    // No operation means the request could not be sent, so no callback would ever bring pending
    // back to 0.
    if (operation == nullptr) {
        q.failed = true;
        return;
    }
    ++q.pending;
    // Gives up only our own reference; the context holds the operation until its callback has run.
    Pa().pa_operation_unref(operation);
}

// One step further each time the operations sent have all ended.
void Advance(Query& q)
{
    if (q.pending != 0 || q.failed)
        return;
    // Step 1 starts with two requests, so pending goes 2, 1, 0 before the sink is chosen. Our
    // stream's sink goes before the default, since the stream may have been moved. At step 0
    // neither branch applies, and the wait for the connection goes on.
    if (q.step == 1) {
        if (q.ourSink != PA_INVALID_INDEX)
            Send(q, Pa().pa_context_get_sink_info_by_index(q.context, q.ourSink, OnSink, &q));
        else if (!q.defaultSink.empty())
            Send(q, Pa().pa_context_get_sink_info_by_name(q.context, q.defaultSink.c_str(), OnSink, &q));
        else
            q.failed = true; // no sink at all: nothing plays
        q.step = 2;
    } else if (q.step == 2) {
        q.step = 3;
    }
}

struct LoopDeleter {
    void operator()(pa_mainloop* loop) const { Pa().pa_mainloop_free(loop); }
};
// The context uses the loop's API, so AskPulse declares it after the loop, and it is destroyed
// first.
struct ContextDeleter {
    void operator()(pa_context* context) const
    {
        Pa().pa_context_disconnect(context);
        Pa().pa_context_unref(context);
    }
};

} // namespace

std::optional<PulseAnswer> AskPulse(const std::string& address, Deadline deadline)
{
    if (PulseLibrary() == nullptr)
        return std::nullopt;
    std::unique_ptr<pa_mainloop, LoopDeleter> loop(Pa().pa_mainloop_new());
    if (!loop)
        return std::nullopt;
    pa_proplist* props = Pa().pa_proplist_new();
    Pa().pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tonolad");
    std::unique_ptr<pa_context, ContextDeleter> context(
        Pa().pa_context_new_with_proplist(Pa().pa_mainloop_get_api(loop.get()), "Tonolad", props));
    // The context has its own copy, so the list is freed here whether or not the context was made.
    Pa().pa_proplist_free(props);
    if (!context)
        return std::nullopt;
    // This only begins to connect; the state changes as the loop below is turned. The flag keeps
    // libpulse from starting a server when none runs.
    if (Pa().pa_context_connect(context.get(), address.empty() ? nullptr : address.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        return std::nullopt;
    Query q;
    q.context = context.get();
    for (;;) {
        const pa_context_state_t state = Pa().pa_context_get_state(context.get());
        if (!PA_CONTEXT_IS_GOOD(state) || q.failed)
            return std::nullopt;
        // Both requests go out together, once. Step 1 needs both replies, as the default sink
        // matters only when no input is ours.
        if (state == PA_CONTEXT_READY && q.step == 0) {
            Send(q, Pa().pa_context_get_server_info(context.get(), OnServer, &q));
            Send(q, Pa().pa_context_get_sink_input_info_list(context.get(), OnInput, &q));
            q.step = 1;
        }
        // Runs before the poll, so that a reply just dispatched leads to the next request, or to
        // the end, without another wait.
        Advance(q);
        if (q.failed)
            return std::nullopt;
        if (q.step == 3)
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make the poll wait without end, so time that has run out must
        // return here. As an int of microseconds the timeout reaches about 2147 seconds, and the
        // deadline must be nearer than that.
        if (left.count() <= 0)
            return std::nullopt;
        // One poll at most until the deadline: a stopped server answers nothing.
        if (Pa().pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 ||
            Pa().pa_mainloop_poll(loop.get()) < 0 || Pa().pa_mainloop_dispatch(loop.get()) < 0)
            return std::nullopt;
    }
    // The sink's list can end without an entry, and then there is no spec to report.
    if (!q.spec)
        return std::nullopt;
    // A format with no SampleKind leaves kind empty, but the rate still holds.
    q.answer.kind = KindOf(q.spec->format);
    q.answer.rate = q.spec->rate;
    return q.answer;
}

} // namespace tonolad::platform

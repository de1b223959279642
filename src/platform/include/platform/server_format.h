#pragma once
// What a sound server really plays for the PCM the program plays on: the
// PulseAudio sink's sample spec, PipeWire's clock rate and sink format, asked
// of the server with its own client library, within a bound, so that a user
// who asks for 24 bits at 96 kHz learns when the server resamples or
// truncates. Nothing here knows the synthesis; the formats are its own.
#include <chrono>
#include <optional>
#include <string>

#include "platform/pcm_server.h"

namespace tonolad::platform {

// The sample formats a stream is asked for or a server plays.
enum class SampleKind { S16, S24, S32, F32 };

struct StreamSpec {
    SampleKind kind = SampleKind::S16;
    unsigned rate = 48000;
    bool operator==(const StreamSpec&) const = default;
};

// "s16", "s24", "s32", "f32".
const char* SampleKindName(SampleKind kind);

enum class ServerAnswer {
    NoServer, // the PCM reaches no sound server (a card, a file, null)
    Unknown,  // a server is there, or should be, and did not say in time
    Known,    // the server said what it plays
};

struct ServerFormat {
    ServerAnswer answer = ServerAnswer::NoServer;
    SoundServerKind server = SoundServerKind::None; // the server named in the PCM's configuration
    std::string serverName;                          // as the server names itself ("PulseAudio", "PipeWire 0.3.65")
    std::optional<SampleKind> kind;                  // the sample format it plays, when it says one
    unsigned rate = 0;                               // the rate it plays; 0 unless Known
    // The server's output runs now, and the rate is its running clock; idle,
    // the rate is the one a stream starting now would get.
    bool running = false;
};

// Asks the server behind `pcm` what it plays for a stream asked as `asked`,
// giving up after `bound` (a server that is stopped, or never answers, is
// Unknown, not a hang). Prints nothing. Best called while the stream plays:
// PipeWire's clock may switch to the stream's rate only then.
ServerFormat AskServerFormat(const std::string& pcm, const StreamSpec& asked,
                             std::chrono::milliseconds bound = std::chrono::milliseconds(1000));

} // namespace tonolad::platform

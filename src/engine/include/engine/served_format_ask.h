#pragma once
// One ask of the sound server behind a PCM: does it play the stream as it is
// made? Asked on a detached thread of its own a moment after the sound has
// begun (PipeWire's clock follows a stream only while it plays), so neither
// the sound nor the caller waits for a server that does not answer: a
// stopped one takes the whole bound to say nothing, and the caller may end
// meanwhile. Headless play and the window each hold one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/format_difference.h"
#include "platform/server_format.h"

namespace tonolad {

class ServedFormatAsk {
public:
    // Begins asking about a stream made as `made`, `after` from now.
    // `answered` runs on the asking thread once the answer is in, unless the
    // ask was dropped first (e.g. a write to an eventfd the caller waits on).
    ServedFormatAsk(std::string pcm, platform::StreamSpec made, platform::MessageLanguage language,
                    std::chrono::milliseconds after, std::function<void()> answered = {});
    // Drops the ask: an answer still to come goes nowhere, and nothing waits
    // for the thread.
    ~ServedFormatAsk();
    ServedFormatAsk(const ServedFormatAsk&) = delete;
    ServedFormatAsk& operator=(const ServedFormatAsk&) = delete;

    // Nothing until the answer is in; then the line naming both formats
    // (platform/format_difference.h), empty when the server plays the stream
    // as it is made.
    std::optional<std::string> Answer() const;

private:
    struct Shared; // what the asking thread and this share
    std::shared_ptr<Shared> shared_;
};

} // namespace tonolad

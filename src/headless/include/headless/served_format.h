#pragma once
// Headless play's one line when the sound server plays the stream in another
// format than it is made in: asked on a thread of its own once the sound has
// begun, so that neither the first sound nor a signal waits for the server
// (a stopped one takes the whole bound to say nothing).
#include <memory>
#include <string>

#include "platform/server_format.h"

namespace tonolad::headless {

class ServedFormatCheck {
public:
    // Begins asking the server behind `pcm` about a stream made as `made`, a
    // moment after now (PipeWire's clock follows a stream only while it
    // plays); `notice` (an eventfd, or -1) is written once the answer is in.
    ServedFormatCheck(std::string pcm, platform::StreamSpec made, int notice);
    // Lets the ask go: an ask still waiting for a server that does not
    // answer is left to end on its own, so the play's end never waits for it.
    ~ServedFormatCheck();
    ServedFormatCheck(const ServedFormatCheck&) = delete;
    ServedFormatCheck& operator=(const ServedFormatCheck&) = delete;

    // Once, when the answer is in and the server changes the signal:
    // "tonolad: the sound server plays s16 48000 Hz: the s24 96000 Hz stream
    // is resampled and truncated to 16 bits"; empty otherwise, and ever after.
    std::string TakeLine();

private:
    struct Ask; // what the asking thread and this share
    std::shared_ptr<Ask> ask_;
    bool taken_ = false; // TakeLine() has given its answer
};

} // namespace tonolad::headless

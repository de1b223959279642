#pragma once
// Orca, the screen reader of Debian's desktop, running in an AccessSession as
// a blind user runs it: what it speaks is taken from its debug log (its
// "SPEECH OUTPUT" lines), where every utterance is written before it goes to
// the synthesiser, so no speech server and no sound are needed. It has a
// settings folder of its own (no first-run questions, speech on, nothing of
// the developer's own Orca), and speaks English role names ("push button",
// "spin button"), whatever the desktop's language.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/access_session.h"
#include "support/child_process.h"

namespace tonolad::access {

// One utterance from the log. An echo is Orca saying the key just pressed or
// the character just typed ("tab", "F1"), not something the program told it.
struct Utterance {
    std::string text;
    bool echo = false;
};

class ScreenReader {
public:
    explicit ScreenReader(AccessSession& session);
    ~ScreenReader(); // stops Orca
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Starts Orca and waits until it says it is on; false with Error() set.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string Error() const { return error_; }
    bool Running() { return process_ && process_->Running(); }

    // Everything spoken so far, in order.
    std::vector<Utterance> Heard();
    // What has been spoken since `from` utterances, echoes left out.
    std::vector<std::string> SpokenSince(size_t from);

    // Waits until what has been spoken since `from` (echoes left out) makes
    // `done` true, then until Orca has been quiet for `quiet` (so that what it
    // says in the same breath is taken in as well); false when `done` never
    // held within the time.
    bool WaitFor(size_t from, const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15),
                 std::chrono::milliseconds quiet = std::chrono::milliseconds(400));

    const std::string& LogPath() const { return logPath_; }

private:
    void ReadLog();

    AccessSession& session_;
    std::string dir_;
    std::string logPath_;
    std::string error_;
    std::unique_ptr<servers::ChildProcess> process_;
    std::string unread_;     // the log's text after the last whole utterance
    size_t readUpTo_ = 0;    // bytes of the log taken in
    std::vector<Utterance> heard_;
};

} // namespace tonolad::access

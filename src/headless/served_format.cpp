#include "headless/served_format.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/format_difference.h"

namespace tonolad::headless {
namespace {

// How long the sound plays before the server is asked: its first buffers are
// queued by then, and a PipeWire clock that follows the stream has switched.
constexpr auto kAskAfter = std::chrono::milliseconds(300);

} // namespace

struct ServedFormatCheck::Ask {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false; // the play has ended: do not begin asking
    bool done = false;      // the answer is in `line`
    std::string line;       // the line, or "" for none
};

ServedFormatCheck::ServedFormatCheck(std::string pcm, platform::StreamSpec made, int notice)
    : ask_(std::make_shared<Ask>())
{
    // Detached: the thread keeps the shared part alive, and the notice is
    // written only while the play waits on it (before the end cancels).
    std::thread([ask = ask_, pcm = std::move(pcm), made, notice] {
        {
            std::unique_lock lock(ask->mutex);
            if (ask->changed.wait_for(lock, kAskAfter, [&] { return ask->cancelled; }))
                return;
        }
        const platform::ServerFormat played = platform::AskServerFormat(pcm, made);
        const std::string message = platform::DifferenceMessage(made, played, platform::MessageLanguage::English);
        std::lock_guard lock(ask->mutex);
        if (ask->cancelled)
            return;
        ask->line = message.empty() ? std::string() : "tonolad: " + message;
        ask->done = true;
        if (notice >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(notice, &one, sizeof one);
        }
    }).detach();
}

ServedFormatCheck::~ServedFormatCheck()
{
    std::lock_guard lock(ask_->mutex);
    ask_->cancelled = true;
    ask_->changed.notify_all();
}

std::string ServedFormatCheck::TakeLine()
{
    std::lock_guard lock(ask_->mutex);
    if (taken_ || !ask_->done)
        return {};
    taken_ = true;
    return ask_->line;
}

} // namespace tonolad::headless

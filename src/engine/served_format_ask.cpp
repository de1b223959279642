/*
 * Waits out a delay on a detached thread, asks how the server plays the stream and keeps the
 * message for Answer(); the thread co-owns the shared state, so it may outlive the object.
 */
#include "engine/served_format_ask.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace tonolad {

struct ServedFormatAsk::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool dropped = false;             // the holder is gone: ask nothing, tell nobody
    std::optional<std::string> line;  // the answer, once it is in
};

ServedFormatAsk::ServedFormatAsk(std::string pcm, platform::StreamSpec made, platform::MessageLanguage language,
                                 std::chrono::milliseconds after, std::function<void()> answered)
    : shared_(std::make_shared<Shared>())
{
    std::thread([shared = shared_, pcm = std::move(pcm), made, language, after, answered = std::move(answered)] {
        {
            std::unique_lock lock(shared->mutex);
            // True only when dropped; a timeout gives false and goes on to ask.
            if (shared->changed.wait_for(lock, after, [&] { return shared->dropped; }))
                return;
        }
        // Asked without the lock, so neither Answer() nor the destructor waits for the server.
        const platform::ServerFormat played = platform::AskServerFormat(pcm, made);
        std::string line = platform::DifferenceMessage(made, played, language);
        std::lock_guard lock(shared->mutex);
        if (shared->dropped)
            return;
        shared->line = std::move(line);
        // Runs under the lock: the destructor waits for it to finish, and calling Answer() from it
        // would deadlock.
        if (answered)
            answered();
    }).detach();
}

ServedFormatAsk::~ServedFormatAsk()
{
    std::lock_guard lock(shared_->mutex);
    shared_->dropped = true;
    shared_->changed.notify_all();
}

std::optional<std::string> ServedFormatAsk::Answer() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->line;
}

} // namespace tonolad

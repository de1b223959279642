#include "ui/server_format_watch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/generator_lifecycle.h"
#include "engine/output_devices.h"
#include "engine/parameter_block.h"
#include "engine/stream_format.h"
#include "platform/format_difference.h"
#include "platform/server_format.h"

namespace tonolad::ui {

struct ServerFormatWatch::Ask {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false; // superseded, or the window is going: drop the answer
    bool done = false;      // `line` holds the answer
    std::string line;       // the Russian line, "" for none
};

namespace {

// The sound plays this long before the server is asked: the restart's pause
// is over, the first buffers are queued, and a PipeWire clock that follows
// the stream has switched.
constexpr auto kAskAfter = std::chrono::milliseconds(600);

} // namespace

ServerFormatWatch::ServerFormatWatch(QObject* parent, std::function<void(const QString&)> show)
    : QObject(parent), show_(std::move(show))
{
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (!ask_)
            return poll_.stop();
        std::string line;
        {
            std::lock_guard lock(ask_->mutex);
            if (!ask_->done)
                return;
            line = ask_->line;
        }
        poll_.stop();
        ask_.reset();
        show_(QString::fromStdString(line));
    });
}

ServerFormatWatch::~ServerFormatWatch()
{
    if (ask_) {
        std::lock_guard lock(ask_->mutex);
        ask_->cancelled = true;
        ask_->changed.notify_all();
    }
}

void ServerFormatWatch::Recheck()
{
    if (ask_) {
        std::lock_guard lock(ask_->mutex);
        ask_->cancelled = true;
        ask_->changed.notify_all();
    }
    ask_.reset();
    poll_.stop();
    const auto [rate, format] =
        Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    if (rate == kProgramSampleRate && format == kProgramSampleFormat) {
        show_(QString());
        return;
    }
    ask_ = std::make_shared<Ask>();
    // Detached: the thread holds the shared part; the window only reads it.
    std::thread([ask = ask_, pcm = OutputDevice(), made = ServerStreamSpec(format, rate)] {
        {
            std::unique_lock lock(ask->mutex);
            if (ask->changed.wait_for(lock, kAskAfter, [&] { return ask->cancelled; }))
                return;
        }
        const platform::ServerFormat played = platform::AskServerFormat(pcm, made);
        const std::string line = platform::DifferenceMessage(made, played, platform::MessageLanguage::Russian);
        std::lock_guard lock(ask->mutex);
        ask->line = line;
        ask->done = true;
    }).detach();
    poll_.start();
}

} // namespace tonolad::ui

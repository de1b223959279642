#include "ui/server_format_watch.h"

#include <chrono>
#include <utility>

#include "engine/generator_lifecycle.h"
#include "engine/parameter_block.h"
#include "engine/stream_format.h"

namespace tonolad::ui {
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
        const auto line = ask_ ? ask_->Answer() : std::nullopt;
        if (ask_ && !line)
            return;
        poll_.stop();
        ask_.reset();
        if (line)
            show_(QString::fromStdString(*line));
    });
}

void ServerFormatWatch::Recheck()
{
    ask_.reset();
    poll_.stop();
    const auto [rate, format] =
        Params().Locked([](const ParameterBlock& b) { return std::pair{b.SampleRate, b.Format}; });
    if (rate == kProgramSampleRate && format == kProgramSampleFormat) {
        show_(QString());
        return;
    }
    ask_.emplace(OutputDevice(), ServerStreamSpec(format, rate), platform::MessageLanguage::Russian, kAskAfter);
    poll_.start();
}

} // namespace tonolad::ui

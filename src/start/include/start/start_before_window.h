#pragma once
// The generator started from the settings file before the window exists, so
// that the sound starts as soon as the device opens rather than after Qt has
// loaded its display libraries and set up the display, the fonts and the
// widgets. The tonolad command makes it before it loads the window (see
// app/window_program.h); the window's start-up is built on it: it shows these
// values, tells this start's messages, and hands the running worker its
// hooks. Needs no Qt; window thread only.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/generator_lifecycle.h"
#include "start/start_sequence.h"

namespace tonolad {

class StartBeforeWindow {
public:
    // Runs the start sequence on `request` (noting first the folder the
    // program started in: StartDir) and starts the generator on it; never
    // raises (what went wrong is kept for the window to tell).
    explicit StartBeforeWindow(StartRequest request);

    // What the start sequence read and derived, for the window to show.
    const PreparedStart& Prepared() const { return prepared_; }

    // The window's own hooks: the ones for every later start, and, for the
    // worker started here, the progress and the device's stop and news from
    // now on (a stop or news that came before is passed on at once).
    void HandOver(const GeneratorHooks& windowHooks);

    // The start's outcome, told through the window's hooks: the device's box
    // through its hook, an error raised as tonolad::Error.
    void TellOutcome(const GeneratorHooks& windowHooks) const;

private:
    // What the worker started here calls; the window's hooks once handed over.
    struct Relay {
        std::mutex mutex;
        std::function<void(int32_t)> progress;
        std::function<void()> deviceStopped;
        std::function<void()> deviceNews;
        bool stoppedBeforeHandOver = false;
        bool newsBeforeHandOver = false;
    };

    PreparedStart prepared_;
    std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
    bool probeFailed_ = false;
    std::optional<std::string> error_;
};

} // namespace tonolad

#pragma once
// The window program started in an AccessSession as a user starts it, in a
// directory of its own with a settings file, playing on a test PCM that keeps
// time as a sound card does and writes every frame it is given to a file,
// every run after the one before (the paced PCM of tests/support, named with
// --device), so that what it played can be compared sample for sample.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/access_session.h"
#include "support/accessible_tree.h"
#include "support/child_process.h"

namespace tonolad::access {

// The example settings: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz
// 25 % triangle, both on, phase 90, steps 10 Hz and 1 %, the frequency sweep
// 100 -> 1000 Hz by 0.5 per buffer, the amplitude sweep 0 -> 100 % by 1.
std::vector<std::string> ExampleSettingsLines();

class ProgramInSession {
public:
    explicit ProgramInSession(AccessSession& session);
    ~ProgramInSession(); // kills the program if it still runs

    // Writes the settings file and starts the program; false with Error() set.
    // `pcmOptions` are further lines of the test PCM's configuration
    // ("gone_while \"/path\"").
    bool Start(const std::vector<std::string>& settingsLines, const std::string& pcmOptions = {});
    std::string Error() const { return error_; }

    // Its tree once its main window is on the screen, active and with a
    // focused control; nothing when that did not happen within the time.
    std::optional<Node> WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Its tree read afresh (nothing when it did not answer).
    std::optional<Node> Tree(ReadOptions options = {}) const;

    std::string SettingsPath() const;
    std::string CapturePath() const;
    std::string Log() const;
    servers::ChildProcess& Process() { return *process_; }

private:
    AccessSession& session_;
    std::string dir_;
    std::string error_;
    std::unique_ptr<servers::ChildProcess> process_;
};

// The application name the program registers under.
inline constexpr const char* kApplicationName = "Тонолад";
inline constexpr const char* kMainWindowName = "Тонолад";

} // namespace tonolad::access

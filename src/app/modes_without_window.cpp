/*
 * Completes the settings of headless play, then hands the command to RunWithoutWindow; an export
 * and the other actions go through unchanged.
 */
#include "app/modes_without_window.h"

#include "userfiles/remembered_device.h"
#include "userfiles/stream_name.h"

namespace tonolad::app {

int RunModeWithoutWindow(CommandLine command)
{
    if (command.action == CommandLine::Action::Headless) {
        headless::HeadlessRun& run = command.headless;
        if (run.mode == headless::HeadlessRun::Mode::Play) {
            tonolad::userfiles::ShowStreamsUnderProgramName();
            // A device already named is kept; with none remembered, the name stays empty.
            if (run.device.empty())
                run.device = tonolad::userfiles::RememberedOutputDevice().value_or("");
        }
    }
    return RunWithoutWindow(command);
}

} // namespace tonolad::app

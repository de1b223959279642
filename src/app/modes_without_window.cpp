#include "app/modes_without_window.h"

#include "ui/remembered_device.h"
#include "ui/stream_name.h"

namespace tonolad::app {

int RunModeWithoutWindow(CommandLine command)
{
    if (command.action == CommandLine::Action::Headless) {
        headless::HeadlessRun& run = command.headless;
        if (run.mode == headless::HeadlessRun::Mode::Play) {
            tonolad::ui::ShowStreamsUnderProgramName();
            if (run.device.empty())
                run.device = tonolad::ui::RememberedOutputDevice().value_or("");
        }
    }
    return RunWithoutWindow(command);
}

} // namespace tonolad::app

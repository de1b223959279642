// The tonolad command: reads its arguments; the modes without a window run
// here, and the window too, from a module loaded once the sound has started.
#include "app/command_line.h"
#include "app/modes_without_window.h"
#include "window_program.h"

int main(int argc, char* argv[])
{
    const tonolad::app::CommandLine command = tonolad::app::ParseCommandLine(tonolad::app::ArgumentList(argc, argv));
    if (command.action == tonolad::app::CommandLine::Action::Window)
        return tonolad::app::RunWindowProgram(argc, argv, command);
    return tonolad::app::RunModeWithoutWindow(command);
}

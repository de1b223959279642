#include "window_program.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/command_line.h"
#include "desktop/remembered_device.h"
#include "desktop/stream_name.h"
#include "display_check.h"
#include "engine/generator_lifecycle.h"
#include "settings/start_before_window.h"
#include "window_module.h"
#include "window_signals.h"

namespace tonolad::app {
namespace {

constexpr const char* kWindowModule = "tonolad-window.so";

// Beside this executable in the build tree; installed, in the program's
// library directory (TONOLAD_WINDOW_DIR is that directory relative to the
// one of the command, so a prefix moved elsewhere still finds it).
std::optional<std::filesystem::path> FindWindowModule()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const fs::path beside = self.parent_path() / kWindowModule;
    if (::access(beside.c_str(), R_OK) == 0)
        return beside;
    const fs::path installed = (self.parent_path() / TONOLAD_WINDOW_DIR / kWindowModule).lexically_normal();
    if (::access(installed.c_str(), R_OK) == 0)
        return installed;
    return std::nullopt;
}

} // namespace

int RunWindowProgram(int& argc, char* argv[], const CommandLine& command)
{
    // Sound servers' name for our streams: before any thread exists.
    desktop::ShowStreamsUnderProgramName();

    if (const std::optional<std::string> line = MissingDisplay(argc, argv)) {
        std::fputs(line->c_str(), stderr);
        return 1;
    }
    const std::optional<std::filesystem::path> module = FindWindowModule();
    if (!module) {
        std::fprintf(stderr, "tonolad: cannot find the window's module %s\n", kWindowModule);
        return 1;
    }

    // Output device: the one last chosen from the window's menu; a device
    // named on the command line takes its place for that run (and is not
    // remembered). The generator starts on the settings file now, before the
    // window's libraries are loaded: the sound starts as soon as the device
    // opens, and the window, once built, shows what plays and tells what this
    // start met (settings/start_before_window.h).
    if (command.device.empty())
        desktop::UseRememberedOutputDevice();
    else
        SetOutputDevice(command.device);
    WindowStart start;
    start.argc = &argc;
    start.argv = argv;
    start.command = &command;
    start.signalFd = CatchTerminationSignals();
    StartRequest request;
    if (!command.settingsPath.empty())
        request.settingsPath = command.settingsPath;
    request.channel1 = command.level1;
    request.channel2 = command.level2;
    request.ditherSeed = command.ditherSeed;
    start.start = std::make_unique<StartBeforeWindow>(request);

    // Loaded while the worker plays: loading Qt's widget, display and font
    // libraries takes longer than the device's open. Never unloaded, as Qt's
    // objects and threads may outlive the entry's return.
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = handle != nullptr ? reinterpret_cast<WindowEntry>(::dlsym(handle, kWindowEntryName)) : nullptr;
    if (entry == nullptr) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "tonolad: cannot load the window's module %s: %s\n", module->c_str(),
                     reason != nullptr ? reason : "no entry");
        StopGenerator();
        EndNowIfTheDeviceHangs(1);
        return 1;
    }
    return entry(start);
}

} // namespace tonolad::app

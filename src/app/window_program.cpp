#include "window_program.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "display_check.h"
#include "display_probe.h"
#include "engine/generator_lifecycle.h"
#include "engine/sound_gate.h"
#include "start/start_before_window.h"
#include "userfiles/kept_stream_format.h"
#include "userfiles/remembered_device.h"
#include "userfiles/stream_name.h"
#include "window_module.h"
#include "window_signals.h"

namespace tonolad::app {
namespace {

constexpr const char* kWindowModule = "tonolad-window.so";
// How long the display may take to answer before the window gives up on it.
constexpr auto kDisplayAnswer = std::chrono::seconds(2);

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
    userfiles::ShowStreamsUnderProgramName();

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
    // start met (start/start_before_window.h).
    if (command.device.empty())
        userfiles::UseRememberedOutputDevice();
    else
        SetOutputDevice(command.device);
    // The format and rate chosen for that device in the window's menu.
    userfiles::UseKeptStreamFormat();
    WindowStart start;
    start.argc = &argc;
    start.argv = argv;
    start.signalFd = CatchTerminationSignals();

    // The display is asked while the device opens; until it has answered, the
    // sound is held back (the device opened, the first buffer waiting), so
    // a program that ends for want of a display has played nothing.
    const auto asked = std::chrono::steady_clock::now();
    std::vector<DisplayTarget> displays =
        DisplaysToTry(ChosenPlatform(argc, argv, std::getenv("QT_QPA_PLATFORM")), std::getenv("DISPLAY"),
                      std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_SOCKET"));
    std::optional<DisplayProbe> probe;
    if (!displays.empty()) {
        HoldTheSound();
        probe.emplace(std::move(displays));
    }

    start.start = std::make_unique<StartBeforeWindow>(command.start);

    if (probe) {
        const DisplayVerdict verdict = probe->Await(asked + kDisplayAnswer, start.signalFd);
        switch (verdict.answer) {
        case DisplayAnswer::Accepted:
            LetTheSoundOut();
            break;
        case DisplayAnswer::Unknown:
            break; // the window lets it out once Qt has its display
        case DisplayAnswer::Silent:
            StopGenerator();
            std::fputs(SilentDisplayLine(verdict.target).c_str(), stderr);
            EndNowIfTheDeviceHangs(1);
            return 1;
        case DisplayAnswer::Signal:
            // Nothing of the user's to save yet: the settings file stays as it is.
            StopGenerator();
            EndNowIfTheDeviceHangs(0);
            return 0;
        }
    }
    EndStartUpOnUnreadSignals(start.signalFd);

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

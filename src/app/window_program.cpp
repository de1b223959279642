#include "window_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tonolad::app {

namespace {

constexpr const char* kWindowProgram = "tonolad-window";

} // namespace

int BecomeWindowProgram(char* argv[])
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "tonolad: cannot find the window program: %s\n", error.message().c_str());
        return 1;
    }
    // In the build tree the two lie side by side; installed, the window
    // program is in the program library directory (TONOLAD_WINDOW_DIR is that
    // directory relative to the one of the command).
    const fs::path beside = self.parent_path() / kWindowProgram;
    const fs::path installed = (self.parent_path() / TONOLAD_WINDOW_DIR / kWindowProgram).lexically_normal();
    const fs::path program = ::access(beside.c_str(), X_OK) == 0 ? beside : installed;
    // argv[0] stays as the user gave it: Qt names the window's class from it.
    ::execv(program.c_str(), argv);
    const int reason = errno;
    std::fprintf(stderr, "tonolad: cannot start the window program %s: %s\n", program.c_str(), std::strerror(reason));
    return 1;
}

} // namespace tonolad::app

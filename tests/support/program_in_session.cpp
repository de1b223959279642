/*
 * Runs the program under test as a child process inside an accessibility session and reads its
 * window back as a tree of nodes. Construction just picks a directory. Start writes the settings
 * and a private ALSA configuration there before it spawns the program, which reads both.
 * WaitForWindow then polls Tree until the main window can be used, so it needs a Start that
 * returned true: it looks at the child process without first testing that there is one.
 */
#include "support/program_in_session.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tonolad::access {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> ExampleSettingsLines()
{
    return {"1000", "50", "1", "90", "1", "440", "25", "3", "1", "10", "1", "0", "100", "1000",
            " 5.00000000000000E-0001", " 0.00000000000000E+0000", " 1.00000000000000E+0002",
            " 1.00000000000000E+0000"};
}

ProgramInSession::ProgramInSession(AccessSession& session) : session_(session)
{
    static int runs = 0;
    // The counter is shared by the whole test process, so a second program gets program-2 and
    // leaves the first one's settings, log and capture alone.
    dir_ = (fs::path(session.Dir()) / ("program-" + std::to_string(++runs))).string();
}

ProgramInSession::~ProgramInSession()
{
    if (process_)
        process_->Kill();
}

std::string ProgramInSession::SettingsPath() const
{
    return (fs::path(dir_) / "tonolad.dat").string();
}

std::string ProgramInSession::CapturePath() const
{
    return (fs::path(dir_) / "played.raw").string();
}

std::string ProgramInSession::Log() const
{
    std::ifstream in(fs::path(dir_) / "program.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ProgramInSession::Start(const std::vector<std::string>& settingsLines, const std::string& pcmOptions)
{
    fs::create_directories(dir_);
    {
        std::ofstream settings(SettingsPath(), std::ios::binary);
        for (const std::string& line : settingsLines)
            settings << line << "\r\n";
    }
    // The capture PCM plays in real time, as a card does, and keeps what it got.
    const std::string alsaConfig = (fs::path(dir_) / "asound.conf").string();
    {
        std::ofstream out(alsaConfig);
        out << "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
            << "pcm.tonolad_capture {\n  type tonoladpaced\n  speed 1\n  append true\n  file \"" << CapturePath()
            << "\"\n" << pcmOptions << "\n}\n";
    }
    servers::SpawnOptions options;
    options.argv = {TONOLAD_PROGRAM, "--device", "tonolad_capture"};
    options.env = session_.ProgramEnvironment();
    // alsa-lib loads the file named here in place of its own alsa.conf, so the device name given
    // above resolves to the PCM just written.
    servers::SetVariable(options.env, "ALSA_CONFIG_PATH", alsaConfig);
    options.workDir = dir_;
    options.stdoutPath = (fs::path(dir_) / "program.log").string();
    options.stderrPath = options.stdoutPath;
    try {
        process_ = std::make_unique<servers::ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    return true;
}

std::optional<Node> ProgramInSession::Tree(ReadOptions options) const
{
    return ReadApplication(kApplicationName, process_ ? process_->Pid() : -1, options);
}

std::optional<Node> ProgramInSession::WaitForWindow(std::chrono::milliseconds timeout) const
{
    std::optional<Node> tree;
    servers::WaitUntil(
        timeout,
        [&] {
            // A program that has ended will not show a window, so the wait stops at once instead
            // of using up its time.
            if (!process_->Running())
                return true;
            tree = Tree();
            const Node* window = tree ? FindNamed(*tree, "frame", kMainWindowName) : nullptr;
            return window != nullptr && window->Has("active") && Focused(*window) != nullptr;
        },
        100ms);
    // The wait ends on success, on the program's end or on the timeout, so the last tree read is
    // judged again before it is handed out.
    const Node* window = tree ? FindNamed(*tree, "frame", kMainWindowName) : nullptr;
    if (window == nullptr || !window->Has("active") || Focused(*window) == nullptr)
        return std::nullopt;
    return tree;
}

} // namespace tonolad::access

#include "support/screen_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tonolad::access {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Loaded by Orca from its settings folder before it speaks. Its debug log is
// an ordinary buffered file: written line by line instead, what it says can be
// read as it says it. Without a speech server nothing is synthesised; every
// utterance is logged all the same.
const char* const kCustomizations = R"(import orca.debug
if orca.debug.debugFile is not None:
    orca.debug.debugFile.reconfigure(line_buffering=True)
import orca.settings
orca.settings.speechServerFactory = ""
)";

const std::string kSpeech = "SPEECH OUTPUT: '";

// The end of an utterance's text: the quote before the voice Orca prints
// after it ("'{...", "'[{...", "' voice=uppercase{..."), or before a space for
// an echoed key or character ("' {..."). npos while it has not been written.
size_t TextEnd(const std::string& log, size_t from, bool* echo)
{
    for (size_t brace = log.find('{', from); brace != std::string::npos; brace = log.find('{', brace + 1)) {
        size_t quote = brace;
        *echo = false;
        if (quote > from && log[quote - 1] == '[')
            --quote;
        if (quote > from && log[quote - 1] == ' ') {
            *echo = true;
            --quote;
        } else {
            const size_t voice = log.rfind(" voice=", quote);
            if (voice != std::string::npos && voice >= from &&
                log.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", voice + 7) == quote)
                quote = voice;
        }
        if (quote > from && log[quote - 1] == '\'')
            return quote - 1;
    }
    return std::string::npos;
}

// Orca indents the lines after the first of an utterance by its time stamp's width.
std::string Unindented(std::string text)
{
    const std::string indent = "\n" + std::string(18, ' ');
    for (size_t at = text.find(indent); at != std::string::npos; at = text.find(indent, at + 1))
        text.replace(at, indent.size(), "\n");
    return text;
}

} // namespace

ScreenReader::ScreenReader(AccessSession& session) : session_(session)
{
    static int runs = 0;
    dir_ = (fs::path(session.Dir()) / ("orca-" + std::to_string(++runs))).string();
    logPath_ = (fs::path(dir_) / "speech.log").string();
}

ScreenReader::~ScreenReader()
{
    if (process_)
        process_->Stop(2000ms);
}

bool ScreenReader::Start(std::chrono::milliseconds timeout)
{
    const fs::path data = fs::path(dir_) / "data";
    fs::create_directories(data / "orca");
    fs::create_directories(fs::path(dir_) / "config");
    std::ofstream(data / "orca" / "orca-customizations.py") << kCustomizations;

    servers::SpawnOptions options;
    options.argv = {"orca", "--replace", "--debug-file=" + logPath_};
    options.env = session_.ProgramEnvironment();
    servers::SetVariable(options.env, "XDG_DATA_HOME", data.string());
    servers::SetVariable(options.env, "XDG_CONFIG_HOME", (fs::path(dir_) / "config").string());
    // Role names and Orca's own messages in English, as the tests expect them.
    servers::SetVariable(options.env, "LANG", "C.UTF-8");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        servers::RemoveVariable(options.env, name);
    options.workDir = dir_;
    options.stdoutPath = (fs::path(dir_) / "orca.out").string();
    options.stderrPath = options.stdoutPath;
    try {
        process_ = std::make_unique<servers::ChildProcess>(options);
    } catch (const std::exception& e) {
        error_ = std::string("orca: ") + e.what();
        return false;
    }
    const bool on = servers::WaitUntil(
        timeout, [&] { return !process_->Running() || !SpokenSince(0).empty(); }, 50ms);
    if (on && process_->Running())
        return true;
    error_ = process_->Running() ? "Orca said nothing within the time (see " + logPath_ + ")"
                                 : "Orca ended (see " + options.stdoutPath + ")";
    return false;
}

void ScreenReader::ReadLog()
{
    std::ifstream in(logPath_, std::ios::binary);
    if (!in)
        return;
    in.seekg(static_cast<std::streamoff>(readUpTo_));
    std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    readUpTo_ += more.size();
    unread_ += more;

    size_t taken = 0;
    for (size_t at = unread_.find(kSpeech); at != std::string::npos; at = unread_.find(kSpeech, taken)) {
        const size_t start = at + kSpeech.size();
        bool echo = false;
        const size_t end = TextEnd(unread_, start, &echo);
        if (end == std::string::npos)
            break; // written in part so far
        heard_.push_back({Unindented(unread_.substr(start, end - start)), echo});
        taken = end + 1;
    }
    // What follows the last whole utterance may be the start of the next, or
    // a line written in part.
    size_t keep = unread_.find(kSpeech, taken);
    if (keep == std::string::npos) {
        const size_t line = unread_.rfind('\n');
        keep = std::max(taken, line == std::string::npos ? size_t{0} : line + 1);
    }
    unread_.erase(0, keep);
}

std::vector<Utterance> ScreenReader::Heard()
{
    ReadLog();
    return heard_;
}

std::vector<std::string> ScreenReader::SpokenSince(size_t from)
{
    ReadLog();
    std::vector<std::string> spoken;
    for (size_t i = from; i < heard_.size(); ++i)
        if (!heard_[i].echo)
            spoken.push_back(heard_[i].text);
    return spoken;
}

bool ScreenReader::WaitFor(size_t from, const std::function<bool(const std::vector<std::string>&)>& done,
                           std::chrono::milliseconds timeout, std::chrono::milliseconds quiet)
{
    if (!servers::WaitUntil(timeout, [&] { return done(SpokenSince(from)); }, 20ms))
        return false;
    // Quiet: no more of the log written for a while (Orca logs far more than
    // its speech while it works on an event).
    size_t size = readUpTo_;
    auto still = std::chrono::steady_clock::now();
    const auto end = still + 5s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        ReadLog();
        if (readUpTo_ != size) {
            size = readUpTo_;
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still >= quiet) {
            break;
        }
    }
    return true;
}

} // namespace tonolad::access

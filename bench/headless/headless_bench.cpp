// tonolad_headless_bench: what the program costs without its window, run as a
// user runs it, and printed as a table.
//
//   export        `tonolad --export` of 600 s of a 1000 Hz full-scale sine on
//                 both channels, 16-bit stereo 48 kHz, beside sox and ffmpeg
//                 writing the same kind of signal to a WAV file: processor time
//                 (user + system, from the kernel's account of the ended child)
//                 and wall time, best and median of the runs. A tool that is
//                 not on PATH is shown as not installed.
//   first buffer  `tonolad --no-window` on the test PCM that plays in real time
//                 (tests/support/paced_pcm_plugin.cpp), which writes what it
//                 is given to a FIFO the moment it is given: from the fork to
//                 the first byte there, so exec, loading, the settings file,
//                 opening the device and the first synthesis all count.
//   memory        resident memory of `tonolad --no-window` after a second of
//                 playing (VmRSS) and the most it held (VmHWM), on the test PCM
//                 and on each real sound server path (a private server with a
//                 null sink, tests/support), whose client libraries
//                 are part of what a user's process holds.
//
// Environment (defaults in brackets):
//   TONOLAD_BENCH_EXPORT_RUNS   runs per export tool [3]
//   TONOLAD_BENCH_EXPORT_SECONDS the length exported [600]
//   TONOLAD_BENCH_STARTS        starts for the first buffer [10]
//   TONOLAD_BENCH_SERVERS       0 leaves the sound servers out [1]
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/process_stats.h"
#include "support/sound_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tonolad::servers::ChildProcess;
using tonolad::servers::Environment;
using tonolad::servers::SpawnOptions;
using Clock = std::chrono::steady_clock;

// The example file: channel 1 at 1000 Hz 50 % sine, channel 2 at 440 Hz 25 %
// triangle, both on.
const char* const kSettings =
    "1000\r\n50\r\n1\r\n90\r\n1\r\n440\r\n25\r\n3\r\n1\r\n10\r\n1\r\n0\r\n20\r\n20000\r\n"
    " 1.00000000000000E-0002\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0002\r\n"
    " 1.00000000000000E+0000\r\n";

int Setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

std::optional<std::string> OnPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(from, to - from)) / tool;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        from = to + 1;
    }
    return std::nullopt;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Tool {
    std::string name;
    std::vector<std::string> argv; // the output file is "out.wav" in the working directory
};

// Runs the tool `runs` times; prints its row, or why there is none.
void ExportRow(const Tool& tool, const fs::path& dir, int runs, uintmax_t expectedBytes)
{
    std::printf("  %-9s", tool.name.c_str());
    if (!OnPath(tool.argv.front()) && !fs::exists(tool.argv.front())) {
        std::printf(" not installed\n");
        return;
    }
    std::vector<double> cpu, wall;
    for (int i = 0; i < runs; ++i) {
        fs::remove(dir / "out.wav");
        SpawnOptions options;
        options.argv = tool.argv;
        options.workDir = dir.string();
        options.stderrPath = (dir / "tool.log").string();
        const double cpuBefore = ChildrenCpuSeconds();
        const auto started = Clock::now();
        ChildProcess child(options);
        const std::optional<int> status = child.WaitFor(600s);
        wall.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        cpu.push_back(ChildrenCpuSeconds() - cpuBefore);
        std::error_code error;
        const uintmax_t bytes = fs::file_size(dir / "out.wav", error);
        if (!status || *status != 0 || error || (expectedBytes != 0 && bytes != expectedBytes)) {
            std::printf(" failed (%s, %ju bytes written); see %s\n",
                        status ? tonolad::servers::DescribeStatus(*status).c_str() : "timed out",
                        error ? uintmax_t{0} : bytes, (dir / "tool.log").c_str());
            return;
        }
    }
    std::printf(" %9.3f %9.3f %9.3f\n", *std::min_element(cpu.begin(), cpu.end()), Median(cpu), Median(wall));
    fs::remove(dir / "out.wav");
}

// The paced test PCM as ALSA "bench", writing into a FIFO.
struct FifoDevice {
    fs::path config;
    fs::path fifo;
};

FifoDevice MakeFifoDevice(const fs::path& dir)
{
    FifoDevice device{dir / "asound.conf", dir / "samples.fifo"};
    ::mkfifo(device.fifo.c_str(), 0600);
    std::ofstream(device.config) << "pcm_type.tonoladpaced { lib \"" TONOLAD_PACED_PCM_PLUGIN "\" }\n"
                                 << "pcm.bench { type tonoladpaced speed 1 file \"" << device.fifo.string() << "\" }\n";
    return device;
}

// Reads the FIFO from before the program opens it: the first byte's arrival,
// then everything after it thrown away so that the device never waits.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~FifoReader()
    {
        stop_ = true;
        if (drain_.joinable())
            drain_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    // The first byte's time, or nothing within the timeout or once `alive` fails.
    template <class Alive>
    std::optional<Clock::time_point> FirstByte(std::chrono::milliseconds timeout, Alive alive)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end && alive()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1 && (p.revents & POLLIN)) {
                const auto at = Clock::now();
                drain_ = std::thread([this] { Drain(); });
                return at;
            }
        }
        return std::nullopt;
    }

private:
    void Drain()
    {
        char bytes[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1 && ::read(fd_, bytes, sizeof bytes) == 0)
                return;
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

SpawnOptions Headless(const fs::path& dir, Environment env, const std::vector<std::string>& arguments)
{
    SpawnOptions options;
    options.argv = {TONOLAD_PROGRAM, "--no-window"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    tonolad::servers::RemoveVariable(env, "DISPLAY");
    tonolad::servers::RemoveVariable(env, "WAYLAND_DISPLAY");
    options.env = std::move(env);
    options.workDir = dir.string();
    options.stderrPath = (dir / "program.log").string();
    return options;
}

void PrintMemory(const char* where, const tonolad::testing::ProcessSample& sample)
{
    if (!sample.alive) {
        std::printf("  %-16s it did not play\n", where);
        return;
    }
    std::printf("  %-16s %8.1f %8.1f\n", where, sample.rssKb / 1024.0, sample.peakRssKb / 1024.0);
}

// Plays for a second and a half, samples the process, ends it.
tonolad::testing::ProcessSample MemoryWhilePlaying(ChildProcess& program)
{
    std::this_thread::sleep_for(1500ms);
    const tonolad::testing::ProcessSample sample = tonolad::testing::SampleProcess(program.Pid());
    program.Stop();
    return sample;
}

} // namespace

int main()
{
    if (!fs::exists(TONOLAD_PROGRAM)) {
        std::fprintf(stderr, "%s is missing: build the tonolad target\n", TONOLAD_PROGRAM);
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                         ("tonolad-headless-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "tonolad.dat", std::ios::binary) << kSettings;

    const int exportRuns = std::max(1, Setting("TONOLAD_BENCH_EXPORT_RUNS", 3));
    const int exportSeconds = std::max(1, Setting("TONOLAD_BENCH_EXPORT_SECONDS", 600));
    const std::string seconds = std::to_string(exportSeconds);
    std::printf("Export of %d s, 1000 Hz sine on both channels, 16-bit stereo 48 kHz WAV (%d runs)\n", exportSeconds,
                exportRuns);
    std::printf("  %-9s %9s %9s %9s\n", "", "CPU best", "CPU med", "wall med");
    // The same sine on both channels, no dither: each writes its samples as
    // they are rounded.
    const std::vector<Tool> tools = {
        {"tonolad",
         {TONOLAD_PROGRAM, "--export", "out.wav", "--seconds", seconds, "--wave1", "sine", "--freq1", "1000", "--amp1",
          "100", "--linked", "0"}},
        {"sox", {"sox", "-q", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", "-e", "signed-integer", "out.wav",
                 "synth", seconds, "sine", "1000"}},
        {"ffmpeg", {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=48000:duration=" + seconds, "-ac", "2", "-c:a", "pcm_s16le",
                    "-fflags", "+bitexact", "-map_metadata", "-1", "out.wav"}},
    };
    for (const Tool& tool : tools)
        ExportRow(tool, dir, exportRuns, tool.name == "tonolad" ? 44 + uintmax_t(exportSeconds) * 192000 : 0);
    std::printf("  seconds of processor time (user + system) and of wall time\n\n");

    const FifoDevice device = MakeFifoDevice(dir);
    Environment env = tonolad::servers::CurrentEnvironment();
    tonolad::servers::SetVariable(env, "ALSA_CONFIG_PATH", device.config.string());
    const int starts = std::max(1, Setting("TONOLAD_BENCH_STARTS", 10));
    std::vector<double> firstMs;
    tonolad::testing::ProcessSample onTestPcm;
    for (int i = 0; i < starts; ++i) {
        FifoReader reader(device.fifo);
        const auto started = Clock::now();
        ChildProcess program(Headless(dir, env, {"--device", "bench"}));
        const auto first = reader.FirstByte(10s, [&] { return program.Running(); });
        if (!first) {
            std::printf("--no-window did not play on the test PCM; see %s\n", (dir / "program.log").c_str());
            break;
        }
        firstMs.push_back(std::chrono::duration<double, std::milli>(*first - started).count());
        if (i == 0)
            onTestPcm = MemoryWhilePlaying(program);
        else
            program.Stop();
    }
    if (!firstMs.empty())
        std::printf("--no-window, start to the first buffer on the device (%zu starts): median %.1f ms, "
                    "best %.1f ms, worst %.1f ms\n\n",
                    firstMs.size(), Median(firstMs), *std::min_element(firstMs.begin(), firstMs.end()),
                    *std::max_element(firstMs.begin(), firstMs.end()));

    std::printf("--no-window resident memory after 1.5 s of playing\n");
    std::printf("  %-16s %8s %8s\n", "device", "RSS MB", "peak MB");
    PrintMemory("test PCM", onTestPcm);
    if (Setting("TONOLAD_BENCH_SERVERS", 1) != 0) {
        for (const tonolad::servers::ServerPath path : tonolad::servers::AllPaths()) {
            tonolad::servers::SoundServer server(path);
            if (!server.Start()) {
                std::printf("  %-16s server did not start: %s\n", tonolad::servers::PathName(path),
                            server.Error().c_str());
                continue;
            }
            ChildProcess program(Headless(dir, server.ClientEnvironment(), {}));
            PrintMemory(tonolad::servers::PathName(path), MemoryWhilePlaying(program));
        }
    }
    fs::remove_all(dir);
    return 0;
}

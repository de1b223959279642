/*
 * Records what the sound server plays by running its monitor command as a child process and
 * collecting that tool's output as 16-bit stereo samples. Start() spawns the tool and a thread
 * running Read(), which appends to the buffers; the other methods read them from the caller's
 * thread, so the mutex guards samples, partial bytes, arrivals and the dropped count. Frame totals
 * keep growing across Clear() and restarts, so a position taken earlier stays valid.
 */
#include "support/monitor_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tonolad::servers {

MonitorRecorder::MonitorRecorder(const SoundServer& server) : server_(server) {}

MonitorRecorder::~MonitorRecorder()
{
    Stop();
}

bool MonitorRecorder::Start(std::chrono::milliseconds timeout)
{
    Stop();
    // A recorder started again keeps what it had, whole frames only: the new
    // tool's stream begins at a frame of its own.
    size_t before = 0;
    {
        std::lock_guard lock(mutex_);
        partial_.clear();
        // Frames kept from earlier runs must not pass for new sound: with 480 already counted, the
        // wait below needs a total of at least 481.
        before = dropped_ + samples_.size() / 2;
    }
    SpawnOptions options;
    options.argv = server_.MonitorCommand();
    options.env = server_.HarnessEnvironment();
    options.captureStdout = true;
    options.stderrPath = server_.Dir() + "/recorder.log";
    tool_ = std::make_unique<ChildProcess>(options);
    if (pipe2(wakePipe_, O_CLOEXEC) != 0)
        return false;
    reader_ = std::thread([this] { Read(); });
    // Connected is not enough: a fresh PulseAudio's idle null sink takes over a
    // second before its monitor delivers, and what is played meanwhile is lost.
    return WaitUntil(timeout, [&] { return !tool_->Running() || TotalFrames() > before; }, std::chrono::milliseconds(5)) &&
           tool_->Running();
}

// The order matters: the tool ends first so its last bytes can still be read, and the reader is
// joined before the pipe and the tool are released, because it polls descriptors of both.
void MonitorRecorder::Stop()
{
    if (tool_)
        tool_->Stop(std::chrono::milliseconds(1000));
    if (reader_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
        reader_.join();
    }
    for (int& fd : wakePipe_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    tool_.reset();
}

bool MonitorRecorder::Running()
{
    return tool_ && tool_->Running();
}

void MonitorRecorder::Read()
{
    // The tool's output is read until it ends (end of file) or Stop() asks; a
    // stopped tool's last bytes are still taken.
    std::vector<uint8_t> buffer(1 << 16);
    pollfd fds[2] = {{tool_->StdoutFd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    bool stopAsked = false;
    for (;;) {
        const int ready = poll(fds, 2, stopAsked ? 0 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (fds[1].revents & POLLIN)
            stopAsked = true;
        if (ready <= 0 && stopAsked)
            return;
        // A hang-up is read too: read() hands over what is left in the pipe, then returns 0, which
        // ends the thread.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = read(fds[0].fd, buffer.data(), buffer.size());
        // Taken before the lock, so waiting for the mutex does not make the arrival look later.
        const auto came = std::chrono::steady_clock::now();
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        std::lock_guard lock(mutex_);
        partial_.insert(partial_.end(), buffer.begin(), buffer.begin() + n);
        // A read may end inside a frame of 4 bytes: of 10 bytes, 8 become four samples and 2 wait
        // for the next read.
        const size_t whole = partial_.size() / 4 * 4;
        const size_t old = samples_.size();
        samples_.resize(old + whole / 2);
        std::memcpy(samples_.data() + old, partial_.data(), whole); // little-endian host
        partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(whole));
        arrivals_.push_back(Arrival{dropped_ + samples_.size() / 2, came});
        if (arrivals_.size() > 100000)
            arrivals_.pop_front();
    }
}

std::vector<int16_t> MonitorRecorder::Samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

size_t MonitorRecorder::Frames() const
{
    std::lock_guard lock(mutex_);
    return samples_.size() / 2;
}

size_t MonitorRecorder::TotalFrames() const
{
    std::lock_guard lock(mutex_);
    return dropped_ + samples_.size() / 2;
}

size_t MonitorRecorder::Forgotten() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool MonitorRecorder::WaitForFrames(size_t frames, std::chrono::milliseconds timeout) const
{
    return WaitUntil(timeout, [&] { return TotalFrames() >= frames; }, std::chrono::milliseconds(10));
}

// Sound cannot arrive before it is played, so each arrival in the range, ends included, puts frame
// zero no later than its time minus the length of all frames so far. Delays only push that later,
// so the earliest is closest: two seconds of sound complete at 10.0 s gives 8.0, at 10.3 s only
// 8.3. Empty when no arrival falls in the range.
std::optional<std::chrono::steady_clock::time_point> MonitorRecorder::FrameZero(
    std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) const
{
    using namespace std::chrono;
    std::lock_guard lock(mutex_);
    std::optional<steady_clock::time_point> zero;
    for (const Arrival& a : arrivals_) {
        if (a.at < from || a.at > to)
            continue;
        const auto length = duration_cast<steady_clock::duration>(
            duration<double>(static_cast<double>(a.totalFrames) / kRate));
        const steady_clock::time_point bound = a.at - length;
        if (!zero || bound < *zero)
            zero = bound;
    }
    return zero;
}

void MonitorRecorder::Clear()
{
    std::lock_guard lock(mutex_);
    // The removed frames move into the dropped count, so totals and the recorded arrivals still
    // agree.
    dropped_ += samples_.size() / 2;
    samples_.clear();
}

} // namespace tonolad::servers

#pragma once
// Records the null sink's monitor (raw s16le 48 kHz stereo) through the
// server's own recording tool (parec or pw-record), into memory.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/sound_server.h"

namespace tonolad::servers {

class MonitorRecorder {
public:
    static constexpr int kRate = 48000;

    explicit MonitorRecorder(const SoundServer& server);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Starts the recording tool and waits until the sink's monitor delivers.
    // Started again (after its server was killed, say), it records on behind
    // what it had.
    // False when it does not within the timeout.
    bool Start(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Ends the tool; what it recorded stays.
    void Stop();
    bool Running();

    // Interleaved stereo samples recorded so far.
    std::vector<int16_t> Samples() const;
    size_t Frames() const;
    // Waits until at least `frames` frames have been recorded in all (since the
    // start, including those Clear() forgot). After a stream has stopped, waiting
    // for half a second of frames more makes sure everything it played is in.
    bool WaitForFrames(size_t frames, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // Frames recorded in all, including those Clear() forgot, and how many of
    // them Clear() forgot: frame n of the whole recording is Samples()' frame
    // n - Forgotten().
    size_t TotalFrames() const;
    size_t Forgotten() const;
    // The recording tool's process (to pin it with the rest, in a benchmark).
    pid_t Pid() const { return tool_ ? tool_->Pid() : -1; }

    // Forgets what was recorded so far (e.g. the silence before a stream).
    void Clear();

    // The sink's clock on the steady clock, for timing a sound to the sample:
    // the sink takes its frames at its own steady rate, so frame n of the
    // whole recording was taken at FrameZero() + n / kRate. FrameZero is the
    // latest time that the reads which came between `from` and `to` allow
    // (no read's last frame can have been taken after the read came), so the
    // tool's delivery in lumps of its latency does not blur it. It is the
    // time at which the sink renders a frame, which a sink may do up to its
    // block ahead of the frame's place in time: the same for every player
    // timed against the same stretch. Nothing without reads in that stretch.
    std::optional<std::chrono::steady_clock::time_point> FrameZero(std::chrono::steady_clock::time_point from,
                                                                   std::chrono::steady_clock::time_point to) const;

private:
    void Read();

    const SoundServer& server_;
    std::unique_ptr<ChildProcess> tool_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<uint8_t> partial_; // bytes of an incomplete frame
    size_t dropped_ = 0;           // frames forgotten by Clear()
    struct Arrival {
        size_t totalFrames; // frames recorded in all once this read was in
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Arrival> arrivals_; // the latest reads
    int wakePipe_[2] = {-1, -1};
};

} // namespace tonolad::servers

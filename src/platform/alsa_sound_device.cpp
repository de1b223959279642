// The sound device on ALSA.
//
// The worker's contract is that of a device with a completion event: one
// completion at once after the open, one for every buffer of ours that has
// finished, and never more than two of our buffers outstanding. Here the
// completion is a level rather than an event: Wait() returns as soon as no more
// than one buffer's worth of frames is still waiting to be played (in the PCM's
// ring or not yet handed to it). Right after the open nothing is queued, so the
// first wait returns at once; after that a wait ends when the older of the two
// queued buffers has played; a worker that came late finds the level already
// reached and goes on at once. The ring may be smaller than two of our buffers
// (what the device grants is taken), so the part of a buffer that does not fit
// yet is kept and fed in while waiting; the buffer memory stays the caller's and
// is only read inside Queue() and Wait().
//
// The wait sleeps for the time the level is still away, computed from the
// frames left to play, on the wake-up descriptor alone. The PCM's own
// descriptors are not a clock for this level: the sound servers' plugins report
// them ready long before it is reached (PulseAudio's as soon as one period is
// free, whatever avail_min says; PipeWire's until its next cycle), and a loop
// that trusted them would spin for most of every buffer.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "alsa_errors.h"
#include "platform/device_fault.h"
#include "platform/sound_device.h"

namespace tonolad::platform {
namespace {

// Silence is queued as pieces of this, for as long as it is to last.
constexpr size_t kSilenceBytes = 16384;
alignas(16) const uint8_t kSilence[kSilenceBytes] = {};

std::string Describe(const char* step, int err)
{
    return std::string(step) + ": " + snd_strerror(err);
}

class AlsaDevice final : public SoundDevice {
public:
    explicit AlsaDevice(std::string name) : name_(std::move(name))
    {
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~AlsaDevice() override
    {
        Close();
        if (wakeFd_ >= 0)
            close(wakeFd_);
    }

    bool Open(const AudioFormat& format) override;
    bool Queue(const void* data, size_t bytes) override;
    bool QueueSilence(size_t frames) override;
    WaitResult Wait(std::chrono::milliseconds bound) override;
    void Wake() override;
    void Reset() override;
    void Close() override;
    std::string LastError() const override { return lastError_; }
    DeviceFault LastFault() const override { return lastFault_; }
    AudioFormat Opened() const override { return opened_; }

private:
    struct Pending {
        const uint8_t* data;
        snd_pcm_uframes_t frames; // still to hand to the PCM
    };

    bool Fail(const char* step, int err, DeviceFault fault = DeviceFault::Other)
    {
        lastError_ = Describe(step, err);
        lastFault_ = fault;
        return false;
    }
    bool Configure(const AudioFormat& format);
    bool Feed();                             // hands pending frames to the PCM while there is room
    bool Recover(const char* step, int err); // xrun or suspend: recover and go on
    bool PrepareIfReset();
    bool Outstanding(snd_pcm_uframes_t& frames, snd_pcm_uframes_t& inRing);
    std::chrono::milliseconds NapLength(snd_pcm_uframes_t outstanding, snd_pcm_uframes_t inRing) const;
    bool TakeWake();

    std::string name_;
    std::string lastError_;
    DeviceFault lastFault_ = DeviceFault::None;
    snd_pcm_t* pcm_ = nullptr;
    int wakeFd_ = -1;
    size_t frameBytes_ = 4;
    AudioFormat opened_;                 // what the last open agreed on
    unsigned rate_ = 48000;
    snd_pcm_uframes_t ringFrames_ = 0;
    snd_pcm_uframes_t periodFrames_ = 0;
    snd_pcm_uframes_t bufferFrames_ = 0; // one of our buffers; set by the first Queue()
    bool recovered_ = false;             // recovered from an xrun, nothing written since
    std::deque<Pending> pending_;
};

bool AlsaDevice::Open(const AudioFormat& format)
{
    SilenceAlsaBeforeOpening(name_);
    lastError_.clear();
    lastFault_ = DeviceFault::None;
    if (pcm_ != nullptr)
        return Fail("open", -EBUSY, DeviceFault::Busy);
    if (wakeFd_ < 0) {
        lastError_ = std::string("eventfd: ") + std::strerror(errno);
        lastFault_ = DeviceFault::Other;
        return false;
    }
    // Non-blocking: a busy device must not hang the worker, and every write
    // is sized to the room the PCM reports.
    // A plughw: device asked for more than today's 16 bits at 48 kHz plays
    // the card's own format and rate or none: its plug layer would otherwise
    // convert the samples asked for into what the card takes, without a word.
    const bool exact = name_.rfind("plughw:", 0) == 0 && (format.bitsPerSample != 16 || format.floatingPoint ||
                                                          format.sampleRate != 48000);
    int err = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK,
                           SND_PCM_NONBLOCK | (exact ? SND_PCM_NO_AUTO_FORMAT | SND_PCM_NO_AUTO_RESAMPLE : 0));
    if (err < 0) {
        pcm_ = nullptr;
        return Fail("snd_pcm_open", err, OpenFault(err, KindOfPcm(name_)));
    }
    if (!Configure(format)) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return false;
    }
    return true;
}

// The ALSA formats that carry the samples asked for, in the order they are
// tried: for 24 bits with no container named, packed in 3 bytes first (as
// files and most USB interfaces take them), then in the low 3 bytes of 4 (as
// PCI cards do). None for a format the worker never asks.
std::vector<snd_pcm_format_t> AlsaFormats(const AudioFormat& format)
{
    if (format.floatingPoint)
        return format.bitsPerSample == 32 && format.containerBytes != 3 ? std::vector{SND_PCM_FORMAT_FLOAT_LE}
                                                                        : std::vector<snd_pcm_format_t>{};
    switch (format.bitsPerSample) {
    case 16:
        return {SND_PCM_FORMAT_S16_LE};
    case 24:
        if (format.containerBytes == 3)
            return {SND_PCM_FORMAT_S24_3LE};
        if (format.containerBytes == 4)
            return {SND_PCM_FORMAT_S24_LE};
        return {SND_PCM_FORMAT_S24_3LE, SND_PCM_FORMAT_S24_LE};
    case 32:
        return {SND_PCM_FORMAT_S32_LE};
    default:
        return {};
    }
}

// "S24_3LE or S24_LE", for a refusal.
std::string FormatNames(const std::vector<snd_pcm_format_t>& formats)
{
    std::string names;
    for (const snd_pcm_format_t f : formats)
        names += (names.empty() ? "" : " or ") + std::string(snd_pcm_format_name(f));
    return names;
}

bool AlsaDevice::Configure(const AudioFormat& format)
{
    const std::vector<snd_pcm_format_t> formats = AlsaFormats(format);
    if (formats.empty() || format.channels <= 0 || format.sampleRate <= 0)
        return Fail("format", -EINVAL, DeviceFault::FormatRefused);
    // "\"hw:1,0\" asked for S24_3LE or S24_LE at 96000 Hz", for a refusal.
    const std::string asked = "\"" + name_ + "\" asked for " + FormatNames(formats) + " at " +
                              std::to_string(format.sampleRate) + " Hz";

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    if (err < 0)
        return Fail("snd_pcm_hw_params_any", err, SetupFault(err));
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) < 0)
        return Fail("snd_pcm_hw_params_set_rate_resample", err, SetupFault(err));
    if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return Fail("snd_pcm_hw_params_set_access", err, SetupFault(err));
    // The first the device takes; a hw: device that takes none of them is
    // refused, naming what was asked, rather than given another.
    snd_pcm_format_t chosen = formats.front();
    for (const snd_pcm_format_t f : formats) {
        if (snd_pcm_hw_params_test_format(pcm_, hw, f) == 0) {
            chosen = f;
            break;
        }
    }
    if ((err = snd_pcm_hw_params_set_format(pcm_, hw, chosen)) < 0) {
        Fail("snd_pcm_hw_params_set_format", err, DeviceFault::FormatRefused);
        lastError_ = "snd_pcm_hw_params_set_format: " + asked + ": " + snd_strerror(err);
        return false;
    }
    frameBytes_ = static_cast<size_t>(format.channels) * static_cast<size_t>(snd_pcm_format_physical_width(chosen) / 8);
    if ((err = snd_pcm_hw_params_set_channels(pcm_, hw, static_cast<unsigned>(format.channels))) < 0)
        return Fail("snd_pcm_hw_params_set_channels", err, SetupFault(err));
    unsigned rate = static_cast<unsigned>(format.sampleRate);
    if ((err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0)
        return Fail("snd_pcm_hw_params_set_rate_near", err, SetupFault(err));
    if (rate != static_cast<unsigned>(format.sampleRate)) { // another rate would change every pitch
        Fail("snd_pcm_hw_params_set_rate_near", -EINVAL, DeviceFault::FormatRefused);
        lastError_ = "snd_pcm_hw_params_set_rate_near: " + asked + ": the device offers " + std::to_string(rate) +
                     " Hz";
        return false;
    }
    rate_ = rate;

    // Ask for room for two of the generator's buffers (341 ms each at 48 kHz) in
    // periods of a quarter buffer; take whatever the device grants.
    const auto ours = static_cast<snd_pcm_uframes_t>(format.sampleRate) * 16384 / 48000;
    snd_pcm_uframes_t ring = 2 * ours;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &ring)) < 0)
        return Fail("snd_pcm_hw_params_set_buffer_size_near", err, SetupFault(err));
    snd_pcm_uframes_t period = ours / 4;
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir)) < 0)
        return Fail("snd_pcm_hw_params_set_period_size_near", err, SetupFault(err));
    if ((err = snd_pcm_hw_params(pcm_, hw)) < 0)
        return Fail("snd_pcm_hw_params", err, SetupFault(err));
    // What was agreed, read back: the worker makes its buffers in it.
    snd_pcm_format_t agreed = SND_PCM_FORMAT_UNKNOWN;
    if ((err = snd_pcm_hw_params_get_format(hw, &agreed)) < 0)
        return Fail("snd_pcm_hw_params_get_format", err, SetupFault(err));
    unsigned agreedRate = 0;
    if ((err = snd_pcm_hw_params_get_rate(hw, &agreedRate, nullptr)) < 0)
        return Fail("snd_pcm_hw_params_get_rate", err, SetupFault(err));
    if (agreed != chosen || agreedRate != rate_) {
        Fail("snd_pcm_hw_params", -EINVAL, DeviceFault::FormatRefused);
        lastError_ = "snd_pcm_hw_params: " + asked + ": the device agreed on " +
                     std::string(agreed == SND_PCM_FORMAT_UNKNOWN ? "?" : snd_pcm_format_name(agreed)) + ", " +
                     std::to_string(agreedRate) + " Hz";
        return false;
    }
    opened_ = format;
    opened_.containerBytes = snd_pcm_format_physical_width(agreed) / 8;
    if ((err = snd_pcm_hw_params_get_buffer_size(hw, &ringFrames_)) < 0)
        return Fail("snd_pcm_hw_params_get_buffer_size", err, SetupFault(err));
    if ((err = snd_pcm_hw_params_get_period_size(hw, &period, &dir)) < 0)
        return Fail("snd_pcm_hw_params_get_period_size", err, SetupFault(err));
    periodFrames_ = period;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm_, sw)) < 0)
        return Fail("snd_pcm_sw_params_current", err, SetupFault(err));
    // Play as soon as the first buffer is in, as the first buffer is queued alone.
    const snd_pcm_uframes_t start = ours < ringFrames_ ? ours : ringFrames_;
    if ((err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, start)) < 0)
        return Fail("snd_pcm_sw_params_set_start_threshold", err, SetupFault(err));
    if ((err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period)) < 0)
        return Fail("snd_pcm_sw_params_set_avail_min", err, SetupFault(err));
    if ((err = snd_pcm_sw_params(pcm_, sw)) < 0)
        return Fail("snd_pcm_sw_params", err, SetupFault(err));

    pending_.clear();
    bufferFrames_ = 0;
    recovered_ = false;
    return true;
}

bool AlsaDevice::Recover(const char* step, int err)
{
    if (err == -EPIPE || err == -ESTRPIPE) {
        // A PCM that runs dry again before a single frame went in since the last
        // recovery is not late but gone: PipeWire's plugin, its server killed,
        // reports every write as an underrun and every recovery as a success.
        if (recovered_) {
            lastError_ = Describe(step, err) + " (again at once after a recovery)";
            return false;
        }
        // The sound ran dry or the system suspended: like a late worker, go on.
        const int again = snd_pcm_recover(pcm_, err, 1);
        if (again >= 0) {
            recovered_ = true;
            return true;
        }
        return Fail("snd_pcm_recover", again);
    }
    return Fail(step, err);
}

bool AlsaDevice::Feed()
{
    while (!pending_.empty()) {
        Pending& head = pending_.front();
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, head.data, head.frames);
        if (written == -EAGAIN)
            return true;
        if (written < 0) {
            if (!Recover("snd_pcm_writei", static_cast<int>(written)))
                return false;
            continue;
        }
        if (written > 0)
            recovered_ = false;
        head.data += static_cast<size_t>(written) * frameBytes_;
        head.frames -= static_cast<snd_pcm_uframes_t>(written);
        if (head.frames == 0)
            pending_.pop_front();
        else if (written == 0)
            return true;
    }
    return true;
}

bool AlsaDevice::Outstanding(snd_pcm_uframes_t& frames, snd_pcm_uframes_t& inRing)
{
    snd_pcm_uframes_t notHanded = 0;
    for (const Pending& p : pending_)
        notHanded += p.frames;
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    if (avail < 0) {
        if (!Recover("snd_pcm_avail", static_cast<int>(avail)))
            return false;
        avail = static_cast<snd_pcm_sframes_t>(ringFrames_); // recovered: the ring is empty
    }
    const auto room = static_cast<snd_pcm_uframes_t>(avail);
    inRing = room < ringFrames_ ? ringFrames_ - room : 0;
    frames = notHanded + inRing;
    return true;
}

// How long to sleep before looking again: until the level is reached or, with
// part of a buffer still waiting for room, until half the ring has played, so
// the rest goes in with half a ring of sound still ahead. Slack on top: a sound
// server takes its data a period at a time, and the room it reports lags by up
// to a period (with PulseAudio, 40-60 ms after the level's time, looked at
// every few milliseconds, was five wake-ups per buffer). A period of slack
// costs nothing, as a whole buffer is still queued when the level is reached,
// and it leaves room for the whole next buffer, so each buffer is one wake-up.
// It stays within a quarter of the ring, so a small ring is still topped up in
// time. A PCM whose position stands still (a paused server) is looked at a few
// times a second, never spun on.
std::chrono::milliseconds AlsaDevice::NapLength(snd_pcm_uframes_t outstanding, snd_pcm_uframes_t inRing) const
{
    snd_pcm_uframes_t frames = outstanding > bufferFrames_ ? outstanding - bufferFrames_ : 0;
    if (!pending_.empty()) {
        const snd_pcm_uframes_t half = ringFrames_ / 2;
        frames = std::min(frames, inRing > half ? inRing - half : snd_pcm_uframes_t{0});
    }
    const auto ms = [this](snd_pcm_uframes_t n) {
        return static_cast<int64_t>((static_cast<uint64_t>(n) * 1000 + rate_ - 1) / rate_);
    };
    const int64_t slack = std::clamp<int64_t>(std::min(ms(periodFrames_), ms(ringFrames_) / 4), 1, 100);
    return std::chrono::milliseconds(std::clamp<int64_t>(ms(frames) + slack, 1, 1000));
}

bool AlsaDevice::TakeWake()
{
    uint64_t value = 0;
    return read(wakeFd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool AlsaDevice::PrepareIfReset()
{
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_SETUP)
        return true;
    const int err = snd_pcm_prepare(pcm_);
    return err >= 0 || Fail("snd_pcm_prepare", err);
}

bool AlsaDevice::Queue(const void* data, size_t bytes)
{
    if (pcm_ == nullptr)
        return Fail("queue", -EBADFD);
    const auto frames = static_cast<snd_pcm_uframes_t>(bytes / frameBytes_);
    if (frames == 0)
        return true;
    if (!PrepareIfReset())
        return false;
    bufferFrames_ = frames;
    pending_.push_back(Pending{static_cast<const uint8_t*>(data), frames});
    return Feed();
}

// Fed like a buffer, so the PCM starts as usual once the start threshold is
// reached, and counted in the level like one: the first wait after it ends
// once the silence has played and one buffer is left.
bool AlsaDevice::QueueSilence(size_t frames)
{
    if (pcm_ == nullptr)
        return Fail("queue silence", -EBADFD);
    if (frames == 0)
        return true;
    if (!PrepareIfReset())
        return false;
    const snd_pcm_uframes_t piece = kSilenceBytes / frameBytes_;
    for (auto left = static_cast<snd_pcm_uframes_t>(frames); left > 0;) {
        const snd_pcm_uframes_t n = std::min(left, piece);
        pending_.push_back(Pending{kSilence, n});
        left -= n;
    }
    return Feed();
}

WaitResult AlsaDevice::Wait(std::chrono::milliseconds bound)
{
    if (pcm_ == nullptr) {
        Fail("wait", -EBADFD);
        return WaitResult::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (TakeWake())
            return WaitResult::Woken;
        if (!Feed())
            return WaitResult::Failed;
        snd_pcm_uframes_t outstanding = 0;
        snd_pcm_uframes_t inRing = 0;
        if (!Outstanding(outstanding, inRing))
            return WaitResult::Failed;
        if (outstanding <= bufferFrames_)
            return WaitResult::Completed;
        // Still more than one buffer to play. A PCM that holds data but has not
        // started (its start threshold not reached after a recovery) is started
        // here, or the wait would never end.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && pending_.empty()) {
            const int err = snd_pcm_start(pcm_);
            if (err < 0 && !Recover("snd_pcm_start", err))
                return WaitResult::Failed;
        }

        // Rounded up, so the wait never ends before its bound. A PCM that
        // does not move is no error: a sound server that is stopped (SIGSTOP,
        // a debugger, a suspended session) holds its clients' PCMs where they
        // are, the pulse plugin's reporting no room, PipeWire's less than a
        // period, for as long as it stands; when it goes on they report an
        // underrun, recovered like any other.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return WaitResult::TimedOut;
        const std::chrono::milliseconds nap = std::min(NapLength(outstanding, inRing), left);
        // Only the wake-up descriptor is watched: what the PCM's descriptors say
        // is no promise that the level has been reached (see NapLength).
        pollfd wake{wakeFd_, POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(nap.count())) < 0 && errno != EINTR) {
            Fail("poll", -errno);
            return WaitResult::Failed;
        }
    }
}

void AlsaDevice::Wake()
{
    const uint64_t one = 1;
    // Only fails when the counter would overflow, i.e. a wake is pending anyway.
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void AlsaDevice::Reset()
{
    pending_.clear();
    if (pcm_ == nullptr)
        return;
    // Not prepared again here: a reset run is closed next, and a sound server's
    // plugin makes a new stream on every prepare (a round trip of 15 ms or more
    // that every stop would wait for). Queue() prepares when more comes.
    const int err = snd_pcm_drop(pcm_);
    if (err < 0)
        Fail("snd_pcm_drop", err);
}

void AlsaDevice::Close()
{
    pending_.clear();
    if (pcm_ == nullptr)
        return;
    const int err = snd_pcm_close(pcm_);
    pcm_ = nullptr;
    if (err < 0)
        Fail("snd_pcm_close", err);
}

class AlsaBackend final : public SoundBackend {
public:
    explicit AlsaBackend(std::string name) : name_(std::move(name)) {}

    bool Probe(const AudioFormat& format) override
    {
        return OpenForPlayback(format) != nullptr; // closed again as it goes
    }

    std::unique_ptr<SoundDevice> OpenForPlayback(const AudioFormat& format) override
    {
        auto device = std::make_unique<AlsaDevice>(name_);
        const bool ok = device->Open(format);
        std::lock_guard lock(mutex_);
        lastError_ = ok ? std::string() : device->LastError();
        lastFault_ = ok ? DeviceFault::None : device->LastFault();
        if (!ok)
            return nullptr;
        return device;
    }

    std::unique_ptr<SoundDevice> CreateDevice() override { return std::make_unique<AlsaDevice>(name_); }

    std::string LastError() const override
    {
        std::lock_guard lock(mutex_);
        return lastError_;
    }

    DeviceFault LastFault() const override
    {
        std::lock_guard lock(mutex_);
        return lastFault_;
    }

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::string lastError_;
    DeviceFault lastFault_ = DeviceFault::None;
};

} // namespace

bool SameSamples(const AudioFormat& a, const AudioFormat& b)
{
    return a.channels == b.channels && a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
           a.floatingPoint == b.floatingPoint &&
           (a.containerBytes == 0 || b.containerBytes == 0 || a.containerBytes == b.containerBytes);
}

std::unique_ptr<SoundDevice> SoundBackend::OpenForPlayback(const AudioFormat& format)
{
    std::unique_ptr<SoundDevice> device = CreateDevice();
    if (!device || !device->Open(format))
        return nullptr;
    return device;
}

std::shared_ptr<SoundBackend> MakeAlsaBackend(const std::string& pcmName)
{
    SilenceAlsaOnce();
    return std::make_shared<AlsaBackend>(pcmName);
}

} // namespace tonolad::platform

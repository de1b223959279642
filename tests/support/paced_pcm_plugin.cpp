// A PCM for tests that plays in time, as a sound card does, without one: an
// alsa-lib external plugin (type "tonoladpaced") whose clock runs at `speed`
// times real time (0 stops it), which wakes its poll descriptor once per period
// and writes every frame it is given to `file`. When the clock passes the last
// frame written it reports an underrun, as a card does. `max_buffer_bytes`
// limits the ring the PCM grants. With `ready_while_room true` its descriptor
// behaves as the sound servers' plugins do instead: ready for as long as a
// period of room is free, whatever avail_min asks (PulseAudio's plugin), so a
// caller that trusts readiness as "my level is reached" spins. With
// `xrun_log "path"` every underrun appends a line there, so a test can tell a
// gapless stream from one that was only recovered. With `gone_after_frames N`
// it fails for good once N frames went in, the way PipeWire's plugin does when
// its server is killed: every call an underrun, every recovery a success.
// With `gone_while "path"` it fails the same way for as long as that file
// exists, so a test chooses the moment.
// With `lock "path"` it is a card without mixing: one open at a time, held by
// an exclusive lock on that file (so across processes too). Opened without
// blocking while held it fails with EBUSY, as the kernel answers; opened the
// ordinary way it waits until the holder lets go, as a card's open does.
// With `stall_while "path"` its open waits for as long as that file exists
// (at most a minute), as a sound server's plugin waits for a server that is
// stopped, non-blocking mode or not.
// With `open_log "path"` every open appends a line there naming the opening
// thread's scheduling class ("open other", "open fifo", "open rr"), so a test
// can count the opens a start makes and see on which kind of thread.
// With `append true` every open adds to the file instead of starting it
// afresh, so one file holds a program's runs one after another, restarts
// included, as a recording of the sink would.
// With `format "S24_LE"` and `rate 96000` it is a card that takes that one
// format at that one rate (S16_LE at 48000 without them), as a hw: device
// does, and refuses any other.
//
//   pcm_type.tonoladpaced { lib "/path/libasound_module_pcm_tonoladpaced.so" }
//   pcm.!default { type tonoladpaced speed 8 file "/tmp/capture.raw" }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Paced {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    FILE* file = nullptr;
    FILE* xrunLog = nullptr;
    bool ranDry = false; // since the last prepare
    double speed = 1.0;
    bool readyWhileRoom = false;
    bool running = false;
    timespec started{};
    uint64_t written = 0; // frames given since the last prepare
    uint64_t everWritten = 0;
    uint64_t goneAfter = 0; // 0: never
    std::string goneWhile;  // empty: never
    int lock = -1;          // held while open, with `lock`
};

bool Gone(const Paced* p)
{
    return (p->goneAfter > 0 && p->everWritten >= p->goneAfter) ||
           (!p->goneWhile.empty() && access(p->goneWhile.c_str(), F_OK) == 0);
}

Paced* Of(snd_pcm_ioplug_t* io)
{
    return static_cast<Paced*>(io->private_data);
}

// Frames the clock has played since the start, or -1 when it ran past the data.
int64_t Played(Paced* p)
{
    if (!p->running)
        return 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double seconds = (now.tv_sec - p->started.tv_sec) + (now.tv_nsec - p->started.tv_nsec) * 1e-9;
    const auto played = static_cast<uint64_t>(seconds * p->io.rate * p->speed);
    return played > p->written ? -1 : static_cast<int64_t>(played);
}

void Arm(Paced* p, bool on)
{
    itimerspec timing{};
    if (on && p->speed > 0) {
        const double tick = static_cast<double>(p->io.period_size) / p->io.rate / p->speed;
        const auto ns = static_cast<long>(tick * 1e9);
        timing.it_interval.tv_sec = ns / 1000000000;
        timing.it_interval.tv_nsec = ns % 1000000000;
        timing.it_value = timing.it_interval;
    }
    timerfd_settime(p->timer, 0, &timing, nullptr);
}

int PacedStart(snd_pcm_ioplug_t* io)
{
    Paced* p = Of(io);
    clock_gettime(CLOCK_MONOTONIC, &p->started);
    p->running = true;
    Arm(p, true);
    return 0;
}

int PacedStop(snd_pcm_ioplug_t* io)
{
    Paced* p = Of(io);
    p->running = false;
    Arm(p, false);
    return 0;
}

snd_pcm_sframes_t PacedPointer(snd_pcm_ioplug_t* io)
{
    Paced* p = Of(io);
    if (Gone(p))
        return -EPIPE;
    const int64_t played = Played(p);
    if (played < 0) {
        if (!p->ranDry && p->xrunLog != nullptr)
            fprintf(p->xrunLog, "underrun after %llu frames\n", static_cast<unsigned long long>(p->written));
        p->ranDry = true;
        return -EPIPE;
    }
    return static_cast<snd_pcm_sframes_t>(static_cast<uint64_t>(played) % io->buffer_size);
}

snd_pcm_sframes_t PacedTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                                snd_pcm_uframes_t size)
{
    Paced* p = Of(io);
    if (Gone(p))
        return -EPIPE;
    const auto* base = static_cast<const char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
    const auto frameBytes = static_cast<size_t>(snd_pcm_format_physical_width(io->format) / 8 * 2);
    if (p->file != nullptr && fwrite(base, frameBytes, size, p->file) != size)
        return -EIO;
    p->written += size;
    p->everWritten += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int PacedPrepare(snd_pcm_ioplug_t* io)
{
    Paced* p = Of(io);
    p->running = false;
    p->written = 0;
    p->ranDry = false;
    Arm(p, false);
    return 0;
}

int PacedPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int, unsigned short* revents)
{
    Paced* p = Of(io);
    if (p->readyWhileRoom) {
        const int64_t played = Played(p);
        const auto queued = played < 0 ? 0 : p->written - static_cast<uint64_t>(played);
        const bool room = queued + io->period_size <= io->buffer_size;
        *revents = played < 0 ? POLLERR : room ? POLLOUT : 0;
        if (*revents == 0) {
            // Not ready until the next tick; the timer stays readable from then on.
            uint64_t ticks = 0;
            [[maybe_unused]] const ssize_t n = read(p->timer, &ticks, sizeof ticks);
        }
        return 0;
    }
    uint64_t ticks = 0;
    const bool ticked = (pfd[0].revents & POLLIN) && read(p->timer, &ticks, sizeof ticks) == sizeof ticks;
    const int64_t played = Played(p);
    *revents = 0;
    if (played < 0)
        *revents = POLLERR;
    else if (ticked)
        *revents = POLLOUT; // like a period interrupt: room has come free
    return 0;
}

int PacedClose(snd_pcm_ioplug_t* io)
{
    Paced* p = Of(io);
    if (p->file != nullptr)
        fclose(p->file);
    if (p->xrunLog != nullptr)
        fclose(p->xrunLog);
    close(p->timer);
    if (p->lock >= 0)
        close(p->lock);
    delete p;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = PacedStart;
    c.stop = PacedStop;
    c.pointer = PacedPointer;
    c.transfer = PacedTransfer;
    c.prepare = PacedPrepare;
    c.poll_revents = PacedPollRevents;
    c.close = PacedClose;
    return c;
}();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(tonoladpaced)
{
    (void)root;
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    const char* path = nullptr;
    const char* xrunPath = nullptr;
    const char* openLogPath = nullptr;
    const char* lockPath = nullptr;
    const char* stallPath = nullptr;
    const char* goneWhilePath = nullptr;
    double speed = 1.0;
    long maxBufferBytes = 1 << 24;
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    long rate = 48000;
    bool readyWhileRoom = false;
    bool append = false;
    uint64_t goneAfter = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "file")) {
            if (snd_config_get_string(n, &path) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "gone_after_frames")) {
            long frames = 0;
            if (snd_config_get_integer(n, &frames) < 0 || frames < 0)
                return -EINVAL;
            goneAfter = static_cast<uint64_t>(frames);
        } else if (!strcmp(id, "gone_while")) {
            if (snd_config_get_string(n, &goneWhilePath) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "stall_while")) {
            if (snd_config_get_string(n, &stallPath) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "lock")) {
            if (snd_config_get_string(n, &lockPath) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "open_log")) {
            if (snd_config_get_string(n, &openLogPath) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "xrun_log")) {
            if (snd_config_get_string(n, &xrunPath) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "speed")) {
            long whole = 0;
            if (snd_config_get_real(n, &speed) < 0) {
                if (snd_config_get_integer(n, &whole) < 0)
                    return -EINVAL;
                speed = static_cast<double>(whole);
            }
        } else if (!strcmp(id, "ready_while_room")) {
            const int on = snd_config_get_bool(n);
            if (on < 0)
                return -EINVAL;
            readyWhileRoom = on != 0;
        } else if (!strcmp(id, "append")) {
            const int on = snd_config_get_bool(n);
            if (on < 0)
                return -EINVAL;
            append = on != 0;
        } else if (!strcmp(id, "max_buffer_bytes")) {
            if (snd_config_get_integer(n, &maxBufferBytes) < 0)
                return -EINVAL;
        } else if (!strcmp(id, "format")) {
            const char* name = nullptr;
            if (snd_config_get_string(n, &name) < 0 || (format = snd_pcm_format_value(name)) == SND_PCM_FORMAT_UNKNOWN)
                return -EINVAL;
        } else if (!strcmp(id, "rate")) {
            if (snd_config_get_integer(n, &rate) < 0 || rate <= 0)
                return -EINVAL;
        } else {
            return -EINVAL;
        }
    }

    if (openLogPath != nullptr) {
        if (FILE* log = fopen(openLogPath, "a")) {
            const int policy = sched_getscheduler(0);
            fprintf(log, "open %s\n", policy == SCHED_FIFO ? "fifo" : policy == SCHED_RR ? "rr" : "other");
            fclose(log);
        }
    }

    for (int waited = 0; stallPath != nullptr && access(stallPath, F_OK) == 0 && waited < 6000; ++waited)
        usleep(10000);

    int lock = -1;
    if (lockPath != nullptr) {
        lock = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            return -errno;
        while (flock(lock, LOCK_EX | ((mode & SND_PCM_NONBLOCK) ? LOCK_NB : 0)) != 0) {
            if (errno == EINTR)
                continue;
            const int err = errno == EWOULDBLOCK ? EBUSY : errno;
            close(lock);
            return -err;
        }
    }

    auto* p = new Paced;
    p->lock = lock;
    p->speed = speed;
    p->readyWhileRoom = readyWhileRoom;
    p->goneAfter = goneAfter;
    if (goneWhilePath != nullptr)
        p->goneWhile = goneWhilePath;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (path != nullptr)
        p->file = fopen(path, append ? "ab" : "wb");
    if (p->timer < 0 || (path != nullptr && p->file == nullptr)) {
        if (p->file != nullptr)
            fclose(p->file);
        if (p->timer >= 0)
            close(p->timer);
        if (p->lock >= 0)
            close(p->lock);
        delete p;
        return -ENOENT;
    }
    if (p->file != nullptr)
        setvbuf(p->file, nullptr, _IONBF, 0); // the test reads the file while the PCM is open
    if (xrunPath != nullptr && (p->xrunLog = fopen(xrunPath, "a")) != nullptr)
        setvbuf(p->xrunLog, nullptr, _IONBF, 0);

    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "tonolad paced test PCM";
    p->io.callback = &kCallbacks;
    p->io.private_data = p;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        if (p->file != nullptr)
            fclose(p->file);
        close(p->timer);
        if (p->lock >= 0)
            close(p->lock);
        delete p;
        return err;
    }
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned int formats[] = {static_cast<unsigned int>(format)};
    if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, static_cast<unsigned>(rate),
                                               static_cast<unsigned>(rate))) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                               static_cast<unsigned>(maxBufferBytes / 2))) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 512,
                                               static_cast<unsigned>(maxBufferBytes))) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0) {
        snd_pcm_ioplug_delete(&p->io); // calls PacedClose
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tonoladpaced)

} // extern "C"

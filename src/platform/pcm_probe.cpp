#include "platform/pcm_probe.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "alsa_errors.h"

namespace tonolad::platform {

namespace {

// What the caller and its probing threads share. A thread probes the names
// from where it was started; once the caller has given up on one of its
// names, the thread is no longer the current one and stops after that name.
struct Probes {
    explicit Probes(std::vector<std::string> n) : names(std::move(n)), results(names.size()), done(names.size()) {}
    const std::vector<std::string> names;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<PcmAvailability> results;
    std::vector<bool> done;
    unsigned current = 0; // the thread whose results count
};

// One PCM's probe: opened without blocking, and closed again at once.
PcmAvailability ProbePlaybackPcm(const std::string& name)
{
    SilenceAlsaBeforeOpening(name);
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err == 0) {
        snd_pcm_close(pcm);
        return PcmAvailability::Free;
    }
    // The kernel answers a card in use with EBUSY; a plugin may say EAGAIN.
    return err == -EBUSY || err == -EAGAIN ? PcmAvailability::Busy : PcmAvailability::Unusable;
}

void ProbeFrom(const std::shared_ptr<Probes>& probes, size_t first, unsigned thread)
{
    for (size_t i = first; i < probes->names.size(); ++i) {
        const PcmAvailability result = ProbePlaybackPcm(probes->names[i]);
        const std::lock_guard lock(probes->mutex);
        if (probes->current != thread)
            return;
        probes->results[i] = result;
        probes->done[i] = true;
        probes->answered.notify_all();
    }
}

} // namespace

std::vector<PcmAvailability> ProbePlaybackPcms(const std::vector<std::string>& names,
                                               std::chrono::milliseconds each, std::chrono::milliseconds all)
{
    const auto probes = std::make_shared<Probes>(names);
    const auto deadline = std::chrono::steady_clock::now() + all;
    std::unique_lock lock(probes->mutex);
    size_t next = 0;
    bool threadRuns = false;
    while (next < names.size()) {
        if (!threadRuns) {
            try {
                std::thread(ProbeFrom, probes, next, probes->current).detach();
            } catch (const std::system_error&) {
                break;
            }
            threadRuns = true;
        }
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + each);
        if (probes->answered.wait_until(lock, until, [&] { return bool(probes->done[next]); })) {
            ++next;
            continue;
        }
        // This one hangs: leave it to its thread, and the rest to a new one.
        ++probes->current;
        threadRuns = false;
        probes->results[next++] = PcmAvailability::NoAnswer;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    ++probes->current; // nothing more counts
    std::vector<PcmAvailability> results = probes->results;
    for (size_t i = next; i < names.size(); ++i)
        results[i] = PcmAvailability::NoAnswer;
    return results;
}

} // namespace tonolad::platform

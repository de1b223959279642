// A preload for timing a player's start: the moment it first hands a sound
// library samples that are not all zero. Loaded with LD_PRELOAD and given
// TONOLAD_FIRST_WRITE_FILE, it writes there one line, "<CLOCK_MONOTONIC ns>
// <call>", at the first such call of any of these, whichever comes first:
//   snd_pcm_writei, snd_pcm_mmap_writei, snd_pcm_mmap_commit (interleaved)
//                                                         (alsa-lib)
//   pa_stream_write                                       (libpulse: paplay)
//   pw_stream_queue_buffer                                (PipeWire: pw-play)
// A program that plays through ALSA's pulse plugin also reaches
// pa_stream_write, from inside its snd_pcm_writei: the outer call, which comes
// first, is the one stamped. The file is created exclusively, so the first
// process of a tree to write wins, and a run leaves one line or none.
// It links none of these libraries (a player that does not use one must not
// load it): each real call is found behind it (RTLD_NEXT) when first made.
// Never part of the program.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> g_stamped{false};

bool AnyNonZero(const void* data, size_t bytes)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0)
            return true;
    return false;
}

// `at` is taken before the samples are looked at: the scan must not delay it.
void Stamp(const timespec& at, const char* call)
{
    if (g_stamped.exchange(true))
        return;
    const char* path = std::getenv("TONOLAD_FIRST_WRITE_FILE");
    if (path == nullptr || *path == '\0')
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%lld %s\n",
                                static_cast<long long>(at.tv_sec) * 1000000000LL + at.tv_nsec, call);
    if (n > 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
    }
    ::close(fd);
}

timespec Now()
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at;
}

// The real function: behind this object in the global scope, or in its
// library loaded privately (ALSA's pulse plugin loads libpulse with
// RTLD_LOCAL, yet its calls come here first).
template <typename Function> Function Next(const char* name, const char* library)
{
    if (void* found = ::dlsym(RTLD_NEXT, name))
        return reinterpret_cast<Function>(found);
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr ? reinterpret_cast<Function>(::dlsym(handle, name)) : nullptr;
}

// The areas a player was given by its last snd_pcm_mmap_begin, and of which
// PCM, per thread (a player writes a PCM from one thread). alsa-lib calls
// both on the PCMs inside a plugin too: a commit is looked at only with the
// areas of its own PCM.
thread_local snd_pcm_t* t_mapped = nullptr;
thread_local const snd_pcm_channel_area_t* t_areas = nullptr;

// SPA's buffer, as PipeWire's ABI lays it out (spa/buffer/buffer.h): these
// headers are not among the build's packages.
struct SpaChunk {
    uint32_t offset;
    uint32_t size;
    int32_t stride;
    int32_t flags;
};
struct SpaData {
    uint32_t type;
    uint32_t flags;
    int64_t fd;
    uint32_t mapoffset;
    uint32_t maxsize;
    void* data;
    SpaChunk* chunk;
};
struct SpaBuffer {
    uint32_t n_metas;
    uint32_t n_datas;
    void* metas;
    SpaData* datas;
};
struct PwBuffer {
    SpaBuffer* buffer;
};

using WriteInterleaved = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);

snd_pcm_sframes_t Interleaved(WriteInterleaved real, const char* call, snd_pcm_t* pcm, const void* buffer,
                              snd_pcm_uframes_t size)
{
    if (!g_stamped.load(std::memory_order_relaxed) && buffer != nullptr) {
        const timespec at = Now();
        static const auto toBytes =
            Next<ssize_t (*)(snd_pcm_t*, snd_pcm_sframes_t)>("snd_pcm_frames_to_bytes", "libasound.so.2");
        const ssize_t bytes = toBytes(pcm, static_cast<snd_pcm_sframes_t>(size));
        if (bytes > 0 && AnyNonZero(buffer, static_cast<size_t>(bytes)))
            Stamp(at, call);
    }
    return real(pcm, buffer, size);
}

} // namespace

extern "C" {

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size)
{
    static const auto real = Next<WriteInterleaved>("snd_pcm_writei", "libasound.so.2");
    return Interleaved(real, "snd_pcm_writei", pcm, buffer, size);
}

snd_pcm_sframes_t snd_pcm_mmap_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size)
{
    static const auto real = Next<WriteInterleaved>("snd_pcm_mmap_writei", "libasound.so.2");
    return Interleaved(real, "snd_pcm_mmap_writei", pcm, buffer, size);
}

int snd_pcm_mmap_begin(snd_pcm_t* pcm, const snd_pcm_channel_area_t** areas, snd_pcm_uframes_t* offset,
                       snd_pcm_uframes_t* frames)
{
    static const auto real =
        Next<int (*)(snd_pcm_t*, const snd_pcm_channel_area_t**, snd_pcm_uframes_t*, snd_pcm_uframes_t*)>(
            "snd_pcm_mmap_begin", "libasound.so.2");
    const int result = real(pcm, areas, offset, frames);
    if (result == 0 && areas != nullptr) {
        t_mapped = pcm;
        t_areas = *areas;
    }
    return result;
}

snd_pcm_sframes_t snd_pcm_mmap_commit(snd_pcm_t* pcm, snd_pcm_uframes_t offset, snd_pcm_uframes_t frames)
{
    static const auto real =
        Next<snd_pcm_sframes_t (*)(snd_pcm_t*, snd_pcm_uframes_t, snd_pcm_uframes_t)>("snd_pcm_mmap_commit",
                                                                                      "libasound.so.2");
    if (!g_stamped.load(std::memory_order_relaxed) && t_mapped == pcm && t_areas != nullptr) {
        const timespec at = Now();
        // The committed frames of an interleaved area: every channel's
        // samples in one run of bytes from the first channel's on.
        const snd_pcm_channel_area_t& area = t_areas[0];
        const auto* from = static_cast<const unsigned char*>(area.addr) + (area.first + offset * area.step) / 8;
        if (AnyNonZero(from, frames * area.step / 8))
            Stamp(at, "snd_pcm_mmap_commit");
    }
    return real(pcm, offset, frames);
}

int pa_stream_write(void* stream, const void* data, size_t nbytes, void (*free_cb)(void*), int64_t offset,
                    int seek)
{
    static const auto real =
        Next<int (*)(void*, const void*, size_t, void (*)(void*), int64_t, int)>("pa_stream_write",
                                                                                 "libpulse.so.0");
    if (!g_stamped.load(std::memory_order_relaxed) && data != nullptr) {
        const timespec at = Now();
        if (AnyNonZero(data, nbytes))
            Stamp(at, "pa_stream_write");
    }
    return real(stream, data, nbytes, free_cb, offset, seek);
}

int pw_stream_queue_buffer(void* stream, PwBuffer* buffer)
{
    static const auto real = Next<int (*)(void*, PwBuffer*)>("pw_stream_queue_buffer", "libpipewire-0.3.so.0");
    if (!g_stamped.load(std::memory_order_relaxed) && buffer != nullptr && buffer->buffer != nullptr) {
        const timespec at = Now();
        const SpaBuffer& b = *buffer->buffer;
        for (uint32_t i = 0; i < b.n_datas; ++i) {
            const SpaData& d = b.datas[i];
            if (d.data == nullptr || d.chunk == nullptr)
                continue;
            const uint32_t from = d.chunk->offset % (d.maxsize ? d.maxsize : 1);
            const uint32_t size = std::min(d.chunk->size, d.maxsize - from);
            if (AnyNonZero(static_cast<const unsigned char*>(d.data) + from, size)) {
                Stamp(at, "pw_stream_queue_buffer");
                break;
            }
        }
    }
    return real(stream, buffer);
}

} // extern "C"

#pragma once
// Whether playback PCMs can be opened now, found out without letting any of
// them hold the caller up: for a menu that lists them as it opens.
#include <chrono>
#include <string>
#include <vector>

namespace tonolad::platform {

enum class PcmAvailability {
    Free,     // it opens
    Busy,     // another program holds it (a card without mixing)
    Unusable, // it does not open: its plugin is not installed, its card or server is not there, ...
    NoAnswer, // its open did not return within the bound: a server that is stopped, say
};

// Opens each PCM for playback without blocking and closes it again at once (a
// blocking open of a card that another program holds would wait until that
// program lets go; even so the open of a sound server's plugin waits for the
// server's answer, which a stopped server never gives), one after the other on
// a thread of their own, waiting at most `each` for any one and `all` for the
// lot; the names left then are NoAnswer. A probe that did not answer goes on by itself and
// ends whenever its open returns; the rest are probed on a fresh thread. A
// thread that cannot be made leaves its names NoAnswer.
std::vector<PcmAvailability> ProbePlaybackPcms(const std::vector<std::string>& names,
                                               std::chrono::milliseconds each, std::chrono::milliseconds all);

} // namespace tonolad::platform

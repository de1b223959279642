// server_format [PCM [s16|s24|s32|f32 [RATE]]]
//
// Asks the sound server behind an ALSA PCM (default: "default", s24, 96000)
// what it really plays, and prints the answer and the lines the program
// would show, e.g. on a private server:
//   build/tests/servers/tonolad_sound_server pipewire build/tools/server_format default s24 96000
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/format_difference.h"
#include "platform/server_format.h"

using namespace tonolad::platform;

int main(int argc, char** argv)
{
    const std::string pcm = argc > 1 ? argv[1] : "default";
    StreamSpec asked{SampleKind::S24, 96000};
    if (argc > 2) {
        bool known = false;
        for (SampleKind kind : {SampleKind::S16, SampleKind::S24, SampleKind::S32, SampleKind::F32})
            if (std::string(argv[2]) == SampleKindName(kind)) {
                asked.kind = kind;
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "usage: %s [PCM [s16|s24|s32|f32 [RATE]]]\n", argv[0]);
            return 2;
        }
    }
    if (argc > 3)
        asked.rate = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const ServerFormat played = AskServerFormat(pcm, asked);
    const char* answers[] = {"no server", "unknown", "known"};
    std::printf("%s: %s", pcm.c_str(), answers[static_cast<int>(played.answer)]);
    if (played.answer == ServerAnswer::Known)
        std::printf(" (%s): %s %u Hz%s", played.serverName.c_str(), played.kind ? SampleKindName(*played.kind) : "?",
                    played.rate, played.running ? ", running" : ", idle");
    std::printf("\n%s\n%s\n", DifferenceMessage(asked, played, MessageLanguage::English).c_str(),
                DifferenceMessage(asked, played, MessageLanguage::Russian).c_str());
    return 0;
}

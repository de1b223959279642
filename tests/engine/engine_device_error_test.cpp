// The message of a device that does not open: the short one on "default", the
// device and ALSA's reason on a device chosen by name.
#include <gtest/gtest.h>

#include "engine/output_devices.h"

namespace tonolad {
namespace {

TEST(DeviceErrorMessage, NamesADeviceChosenByNameWithTheReason)
{
    struct Row {
        const char* device;
        const char* reason;
        const char* expected;
    };
    const Row rows[] = {
        {"default", "snd_pcm_open: Connection refused", "Ошибка аудиоустройства"},
        {"default", "", "Ошибка аудиоустройства"},
        {"hw:CARD=USB,DEV=0", "snd_pcm_open: No such device",
         "Ошибка аудиоустройства: hw:CARD=USB,DEV=0 (snd_pcm_open: No such device)"},
        {"pulse", "", "Ошибка аудиоустройства: pulse"},
        // A name from the remembered file may hold anything: a line break
        // would break the message, so it is shown as its code.
        {"bad\nname", "snd_pcm_open: No such file or directory",
         "Ошибка аудиоустройства: bad\\x0Aname (snd_pcm_open: No such file or directory)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeviceErrorMessage(row.device, row.reason), row.expected) << row.device << " / " << row.reason;
}

} // namespace
} // namespace tonolad

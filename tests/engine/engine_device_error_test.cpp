// What the user reads when the device does not open: the device, the reason
// in plain words by its kind, what to do, and ALSA's own words last.
#include <gtest/gtest.h>

#include "engine/output_devices.h"

namespace tonolad {
namespace {

using platform::DeviceFault;

TEST(DeviceErrorMessage, NamesTheDeviceTheReasonAndWhatToDo)
{
    struct Row {
        const char* device;
        const char* reason;
        DeviceFault fault;
        const char* expected;
    };
    const Row rows[] = {
        // A clean system: "default" reaches for a card that is not there.
        {"default", "snd_pcm_open: No such file or directory", DeviceFault::NoCard,
         "Ошибка аудиоустройства\n"
         "Устройство: default\n"
         "Причина: нет ни звукового сервера, ни звуковой карты.\n"
         "Запустите звуковой сервер (PulseAudio или PipeWire) или выберите устройство в контекстном меню "
         "«Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_open: No such file or directory)"},
        {"default", "snd_pcm_open: Connection refused", DeviceFault::NoServer,
         "Ошибка аудиоустройства\n"
         "Устройство: default\n"
         "Причина: звуковой сервер не отвечает: он не запущен или перезапускается.\n"
         "Запустите звуковой сервер (PulseAudio или PipeWire) или выберите другое устройство в контекстном меню "
         "«Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_open: Connection refused)"},
        {"hw:CARD=USB,DEV=0", "snd_pcm_open: No such device", DeviceFault::NoCard,
         "Ошибка аудиоустройства\n"
         "Устройство: hw:CARD=USB,DEV=0\n"
         "Причина: звуковой карты этого устройства нет: она отключена или не найдена.\n"
         "Подключите звуковую карту или выберите другое устройство в контекстном меню "
         "«Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_open: No such device)"},
        {"hw:0,0", "snd_pcm_open: Device or resource busy", DeviceFault::Busy,
         "Ошибка аудиоустройства\n"
         "Устройство: hw:0,0\n"
         "Причина: устройство занято другой программой.\n"
         "Закройте программу, которая его занимает, или выберите другое устройство в контекстном меню "
         "«Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_open: Device or resource busy)"},
        // A name from the remembered file may hold anything: a line break
        // would break the message, so it is shown as its code.
        {"bad\nname", "snd_pcm_open: No such file or directory", DeviceFault::UnknownName,
         "Ошибка аудиоустройства\n"
         "Устройство: bad\\x0Aname\n"
         "Причина: ALSA не знает устройства с таким именем.\n"
         "Выберите устройство в контекстном меню «Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_open: No such file or directory)"},
        {"plughw:1,0", "snd_pcm_hw_params_set_rate_near: Invalid argument", DeviceFault::FormatRefused,
         "Ошибка аудиоустройства\n"
         "Устройство: plughw:1,0\n"
         "Причина: устройство не принимает звук программы (16 бит, стерео, 48000 Гц).\n"
         "Выберите другое устройство в контекстном меню «Устройство вывода» (правая кнопка мыши в окне программы).\n"
         "(ALSA: snd_pcm_hw_params_set_rate_near: Invalid argument)"},
        // Without ALSA's words, and of no kind the program knows.
        {"pulse", "", DeviceFault::Other,
         "Ошибка аудиоустройства\n"
         "Устройство: pulse\n"
         "Причина: устройство не открывается.\n"
         "Нажмите «Перезапуск генератора», чтобы попробовать снова, или выберите другое устройство в "
         "контекстном меню «Устройство вывода» (правая кнопка мыши в окне программы)."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DeviceErrorMessage(row.device, row.reason, row.fault), row.expected)
            << row.device << " / " << row.reason;
}

} // namespace
} // namespace tonolad

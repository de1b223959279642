#include "app/command_line.h"

#include "engine/levels.h"
#include "engine/stream_format.h"
#include "headless/export_wav.h"
#include "headless/wav_file.h"
#include "headless/wave_names.h"
#include "userfiles/calibration.h"
#include "userfiles/remembered_device.h"
#include "userfiles/user_settings_file.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace tonolad::app {
namespace {

using headless::HeadlessRun;

const char* const kHelp =
    "Usage: tonolad [--settings FILE | --user-settings] [--device PCM] [LEVELS]\n"
    "       tonolad --no-window [--seconds N] [--sweep] [--device PCM]\n"
    "               [--rate HZ] [--format NAME]\n"
    "               [--settings FILE | --user-settings] [CHANGES] [LEVELS]\n"
    "       tonolad --export FILE.wav --seconds N [--sweep] [--rate HZ] [--format NAME]\n"
    "               [--settings FILE | --user-settings] [CHANGES] [LEVELS]\n"
    "\n"
    "Tonolad, a two-channel audio-frequency signal generator. Without options it\n"
    "opens its window. --no-window plays the settings file's sound without a\n"
    "window; --export writes it to a WAV file, sample for sample as it plays.\n"
    "\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "      --settings FILE the settings file instead of ./tonolad.dat; the window\n"
    "                      writes it when it closes, the other modes never do\n"
    "      --user-settings the settings file kept for the user where the desktop\n"
    "                      keeps programs' settings, $XDG_CONFIG_HOME/tonolad/\n"
    "                      tonolad.dat (~/.config/...); the menu entry uses it\n"
    "      --device PCM    the ALSA PCM to play on: default, pipewire, pulse,\n"
    "                      plughw:CARD=PCH,DEV=0, ...; without it, the device\n"
    "                      chosen in the window's menu, or default\n"
    "      --no-window     play without a window until --seconds have passed, or\n"
    "                      until SIGINT (Ctrl+C), SIGTERM or SIGHUP\n"
    "      --export FILE   write the first --seconds of the sound to FILE (WAV,\n"
    "                      stereo, in --format at --rate); - writes it to standard\n"
    "                      output, for a pipe: tonolad --export - --seconds 5 | aplay\n"
    "      --seconds N     how long, in seconds; decimals allowed\n"
    "      --rate HZ       the sample rate of --no-window and --export: 44100,\n"
    "                      48000 (without it), 88200, 96000, 176400, 192000\n"
    "      --format NAME   their samples: s16 (16 bits, without it), s24, s32, or\n"
    "                      f32 (32-bit floating point)\n"
    "      --sweep         sweep channel 1 as the settings' sweep says, from its\n"
    "                      start value (channel 2 is silent meanwhile)\n"
    "\n"
    "Changes for --no-window and --export (the settings file stays as it is):\n"
    "      --wave1 NAME    channel 1's waveform: sine, square, triangle, ramp-up,\n"
    "                      ramp-down\n"
    "      --freq1 HZ      channel 1's frequency, 1 to 22000 Hz; above 48000 Hz\n"
    "                      --rate, up to 0.45 of it (43200 Hz at 96000)\n"
    "      --amp1 PERCENT  channel 1's amplitude, 0 to 100 %\n"
    "      --off1          channel 1 silent\n"
    "      --wave2 NAME, --freq2 HZ, --amp2 PERCENT, --off2\n"
    "                      the same for channel 2\n"
    "      --linked DEGREES\n"
    "                      linked mode: channel 2 plays and repeats channel 1,\n"
    "                      DEGREES (-999 to 360, as the window's field takes them;\n"
    "                      below 0 ahead) behind it; not with --sweep or --off2\n"
    "LEVELS, for the window too (it starts with them set for that run):\n"
    "      --level1 LEVEL, --level2 LEVEL\n"
    "                      the channel's peak in 0.01 dB steps, 0 to -120 dBFS (a\n"
    "                      full-scale sine reads 0 dBFS): -20dBFS; with a\n"
    "                      calibration also +4dBu, -10dBV, 0.775V, 775mV, 2Vpp\n"
    "                      (a sine's);\n"
    "                      50% is what --amp1 50 does\n"
    "      --cal-vrms V    the calibration for this run: the Vrms a full-scale sine\n"
    "                      gives at the output, as a meter reads it; without it,\n"
    "                      the one the window keeps for the device played on\n"
    "      --dither [SEED] TPDF dither of 2 LSB peak to peak at the rounding (of\n"
    "                      24 bits with f32); one seed (0 to 2^64-1, 1 when none\n"
    "                      is given) gives one file\n"
    "Each option may be given once.\n"
    "\n"
    "Exit status: 0 done; 1 the sound device, the start or the export failed, or\n"
    "the window found no display; 2 bad arguments. See tonolad(1).\n"
    "\n"
    "Tonolad is free software under the GNU General Public License, version 3 or\n"
    "later; it comes with no warranty (tonolad --version).\n";

// The window's own options, which QApplication takes from the arguments
// itself: with a value, and without.
const char* const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "name", "title", "visual",
};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool IsQtOption(const QString& name)
{
    for (const char* qt : kQtOptionsWithValue)
        if (name == QLatin1String(qt))
            return true;
    for (const char* qt : kQtFlags)
        if (name == QLatin1String(qt))
            return true;
    return false;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// An option as written on the command line, for messages.
std::string Dashed(const QString& name)
{
    return (name.size() == 1 ? "-" : "--") + Utf8(name);
}

// Raised by the checks below: the one-line message of a bad command line.
struct BadArguments {
    std::string message;
};

[[noreturn]] void Bad(const std::string& message)
{
    throw BadArguments{message};
}

// Turns QCommandLineParser's own error texts into this program's form,
// naming the option.
std::string ParseErrorMessage(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return Dashed(unknown.first()) + ": unknown option";
    const QString text = parser.errorText();
    const QRegularExpressionMatch quoted = QRegularExpression(QStringLiteral("'([^']*)'")).match(text);
    if (quoted.hasMatch()) {
        const std::string option = Utf8(quoted.captured(1));
        if (text.startsWith(QStringLiteral("Missing value")))
            return option + ": a value must follow it";
        if (text.startsWith(QStringLiteral("Unexpected value")))
            return option + ": takes no value";
    }
    return Utf8(text);
}

// The most negative phase shift the window's phase field holds: it keeps the
// first four characters of what is typed.
constexpr int32_t kPhaseMin = -999;

// The dither's seed when --dither names none.
constexpr uint64_t kDefaultDitherSeed = 1;

// A whole number, "-" allowed, nothing else around it.
std::optional<int64_t> WholeNumber(const std::string& text)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty())
        return std::nullopt;
    return value;
}

class Reader {
public:
    explicit Reader(QCommandLineParser& parser) : parser_(parser) {}

    bool Has(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }

    // The option's value; given more than once is an error rather than a guess.
    std::optional<std::string> Value(const char* name) const
    {
        const QStringList values = parser_.values(QString::fromLatin1(name));
        if (values.isEmpty())
            return std::nullopt;
        if (values.size() > 1)
            Bad(Dashed(QString::fromLatin1(name)) + ": given more than once");
        return Utf8(values.first());
    }

    // The value, which must not be empty; `wanted` says what it should be.
    std::optional<std::string> NonEmptyValue(const char* name, const std::string& wanted) const
    {
        std::optional<std::string> value = Value(name);
        if (value && value->empty())
            Bad(Dashed(QString::fromLatin1(name)) + ": an empty value (" + wanted + ")");
        return value;
    }

    // A file name as the system spells it.
    std::optional<std::string> Path(const char* name) const
    {
        const std::optional<std::string> value = Value(name);
        if (!value)
            return std::nullopt;
        if (value->empty())
            Bad(Dashed(QString::fromLatin1(name)) + ": an empty file name");
        return QFile::encodeName(QString::fromStdString(*value)).toStdString();
    }

    std::optional<int32_t> InRange(const char* name, int32_t low, int32_t high, const char* what) const
    {
        const std::string wanted =
            std::string(what) + " from " + std::to_string(low) + " to " + std::to_string(high) + UnitOf(what);
        const std::optional<std::string> value = NonEmptyValue(name, wanted);
        if (!value)
            return std::nullopt;
        const std::string option = Dashed(QString::fromLatin1(name)) + ": " + VisibleText(*value);
        const std::optional<int64_t> number = WholeNumber(*value);
        if (!number)
            Bad(option + " is not a whole number (" + wanted + ")");
        if (*number < low || *number > high)
            Bad(option + " is not " + wanted);
        return static_cast<int32_t>(*number);
    }

    std::optional<double> Seconds() const
    {
        const std::optional<std::string> value = NonEmptyValue("seconds", "a positive number of seconds");
        if (!value)
            return std::nullopt;
        double seconds = 0;
        const char* end = value->data() + value->size();
        const auto [at, error] = std::from_chars(value->data(), end, seconds);
        if (error != std::errc() || at != end || !std::isfinite(seconds) || seconds <= 0)
            Bad("--seconds: " + VisibleText(*value) + " is not a positive number of seconds");
        return seconds;
    }

    // --cal-vrms: the full-scale sine's Vrms, above 0 and at most 1000 V.
    std::optional<double> Calibration() const
    {
        const char* const wanted = "the Vrms of a full-scale sine, e.g. 1.228";
        const std::optional<std::string> value = NonEmptyValue("cal-vrms", wanted);
        if (!value)
            return std::nullopt;
        const std::optional<LevelValue> level = ParseLevel(*value, LevelUnit::Vrms);
        if (!level || level->unit != LevelUnit::Vrms || !(level->value > 0.0) || level->value > 1000.0)
            Bad("--cal-vrms: " + VisibleText(*value) + " is not a voltage (" + wanted + ")");
        return level->value;
    }

    // --dither [SEED]: nullopt without it, the default seed when none is given.
    std::optional<uint64_t> DitherSeed() const
    {
        const std::optional<std::string> value = Value("dither");
        if (!value)
            return std::nullopt;
        if (value->empty())
            return kDefaultDitherSeed;
        uint64_t seed = 0;
        const char* end = value->data() + value->size();
        const auto [at, error] = std::from_chars(value->data(), end, seed);
        if (error != std::errc() || at != end)
            Bad("--dither: " + VisibleText(*value) + " is not a seed (a whole number from 0 to 18446744073709551615)");
        return seed;
    }

    // --levelN: a level in dBFS, in volts through the calibration, or a
    // percent (which is --ampN).
    void Level(char number, ChannelChanges& o, const std::optional<double>& calibration,
               const std::string& device) const
    {
        const std::string name = "level" + std::string(1, number);
        const char* const wanted = "-20dBFS, +4dBu, -10dBV, 0.775V, 2Vpp or 50%";
        const std::optional<std::string> value = NonEmptyValue(name.c_str(), wanted);
        if (!value)
            return;
        const std::string option = "--" + name + ": " + VisibleText(*value);
        const std::optional<LevelValue> level = ParseLevel(*value);
        if (!level)
            Bad(option + " is not a level (" + wanted + ")");
        if (o.amplitude)
            Bad("--" + name + ": not together with --amp" + std::string(1, number));
        if (level->unit == LevelUnit::Percent) {
            const double percent = level->value;
            if (!(percent >= kAmplitudeMin && percent <= kAmplitudeMax) || percent != std::floor(percent))
                Bad(option + " is not an amplitude from 0 to 100 %");
            o.amplitude = static_cast<int32_t>(percent);
            return;
        }
        if (level->unit != LevelUnit::Dbfs && !calibration)
            Bad(option + " needs a calibration: --cal-vrms V (the full-scale sine's Vrms) for this run, or "
                         "the one the window's dialog \"Уровни и калибровка\" keeps (none is kept for " +
                VisibleText(device) + ")");
        const std::optional<double> dbfs = ToDbfs(*level, calibration);
        if (!dbfs)
            Bad(option + " is no level (a voltage above 0)");
        o.levelDbfs = LevelInRange(*dbfs);
        if (!o.levelDbfs) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f dBFS", *dbfs);
            Bad(option + " is " + (level->unit == LevelUnit::Dbfs ? std::string() : std::string(text) + ", ") +
                "not a level from 0 to -120 dBFS");
        }
    }

    // Whether --level1 or --level2 is a level in volts (dBu, dBV, V, Vpp),
    // which needs a calibration; what is no level at all Level refuses.
    bool LevelInVolts() const
    {
        for (const char* name : {"level1", "level2"}) {
            const QStringList values = parser_.values(QString::fromLatin1(name));
            if (values.size() != 1)
                continue;
            const std::optional<LevelValue> level = ParseLevel(Utf8(values.first()));
            if (level && level->unit != LevelUnit::Dbfs && level->unit != LevelUnit::Percent)
                return true;
        }
        return false;
    }

    // The calibration of the run: --cal-vrms, else, when a level is in volts,
    // the one kept for the device (in tonolad.conf, as the window keeps it).
    std::optional<double> RunCalibration(const std::string& device) const
    {
        std::optional<double> vrms = Calibration();
        if (!vrms && LevelInVolts())
            vrms = userfiles::KeptCalibration(device);
        return vrms;
    }

    // --rate HZ: one of the stream's rates; today's 48000 without it.
    int32_t Rate() const
    {
        std::string rates;
        for (const int32_t rate : kStreamRates)
            rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        const std::string wanted = "a sample rate: " + rates + " Hz";
        const std::optional<std::string> value = NonEmptyValue("rate", wanted);
        if (!value)
            return kProgramSampleRate;
        const std::optional<int64_t> number = WholeNumber(*value);
        if (!number || *number < 0 || *number > kStreamRates[std::size(kStreamRates) - 1] ||
            !IsStreamRate(static_cast<int32_t>(*number)))
            Bad("--rate: " + VisibleText(*value) + " is not " + wanted);
        return static_cast<int32_t>(*number);
    }

    // --format NAME: the samples' format; today's s16 without it.
    SampleFormat Format() const
    {
        const char* const wanted = "a sample format: s16, s24, s32 or f32";
        const std::optional<std::string> value = NonEmptyValue("format", wanted);
        if (!value)
            return kProgramSampleFormat;
        const std::optional<SampleFormat> format = FormatNamed(*value);
        if (!format)
            Bad("--format: " + VisibleText(*value) + " is not " + wanted);
        return *format;
    }

    // The frequencies run up to what the rate carries (engine/stream_format.h).
    ChannelChanges Channel(char number, const std::optional<double>& calibration, const std::string& device,
                           int32_t sampleRate = kProgramSampleRate) const
    {
        const std::string n(1, number);
        ChannelChanges o;
        const char* const waves = "sine, square, triangle, ramp-up, ramp-down";
        if (const std::optional<std::string> name = NonEmptyValue(("wave" + n).c_str(), waves)) {
            o.wave = headless::WaveCodeNamed(*name);
            if (!o.wave)
                Bad("--wave" + n + ": " + VisibleText(*name) + " is not a waveform (" + waves + ")");
        }
        o.frequency = InRange(("freq" + n).c_str(), kFrequencyMin, MaxFrequency(sampleRate), "a frequency");
        o.amplitude = InRange(("amp" + n).c_str(), kAmplitudeMin, kAmplitudeMax, "an amplitude");
        o.off = Has(("off" + n).c_str());
        Level(number, o, calibration, device);
        return o;
    }

private:
    static std::string UnitOf(const std::string& what)
    {
        if (what == "a frequency")
            return " Hz";
        if (what == "an amplitude")
            return " %";
        return " degrees";
    }

    QCommandLineParser& parser_;
};

// The options that change the sound that only the headless modes take; the
// window takes the others (--level1, --level2, --cal-vrms, --dither), which
// its levels dialog and menu set for a run.
const char* const kSoundOptions[] = {"seconds", "sweep", "linked", "wave1", "freq1", "amp1", "off1",
                                     "wave2",   "freq2", "amp2",   "off2",  "rate",  "format"};


// What is not an option of ours at all, and an option given twice: a second
// --off1 is as likely a slip for --off2 as a repetition, and a second value
// would have to be a guess.
void RefuseStrayArguments(const QCommandLineParser& parser)
{
    if (!parser.positionalArguments().isEmpty()) {
        const std::string argument = Utf8(parser.positionalArguments().first());
        Bad((argument.empty() ? std::string("an empty argument") : VisibleText(argument)) +
            ": not an option (see --help)");
    }
    QStringList seen;
    for (const QString& name : parser.optionNames()) {
        if (seen.contains(name) && !IsQtOption(name))
            Bad(Dashed(name) + ": given more than once");
        seen.append(name);
    }
}

// The options every mode takes: which mode, the settings file and the device.
struct CommonOptions {
    bool noWindow = false;
    std::optional<std::string> exportPath;
    std::optional<std::string> settingsPath;
    bool userSettings = false;
    std::optional<std::string> device;
};

// The device whose kept calibration a level in volts goes through: the one
// played on (--device, else the one chosen in the window's menu, else
// "default"); for --export, the one the window would play on.
std::string CalibratedDevice(const CommonOptions& o)
{
    if (o.device && !o.exportPath) // --export refuses a device
        return *o.device;
    return userfiles::RememberedOutputDevice().value_or("default");
}

CommonOptions ReadCommonOptions(const Reader& r)
{
    CommonOptions o;
    o.noWindow = r.Has("no-window");
    o.exportPath = r.Path("export");
    o.settingsPath = r.Path("settings");
    o.userSettings = r.Has("user-settings");
    if (o.userSettings) {
        if (o.settingsPath)
            Bad("--user-settings: not together with --settings");
        o.settingsPath = userfiles::UserSettingsPath();
    }
    o.device = r.Value("device");
    if (o.device && o.device->empty())
        Bad("--device: an empty PCM name");
    // A folder or a device can never be a settings file: refused as a missing
    // file is, rather than played (or opened in the window) with the defaults.
    if (o.settingsPath) {
        const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(*o.settingsPath)));
        if (file.exists() && !file.isFile())
            Bad("--settings: " + VisibleText(*o.settingsPath) +
                (file.isDir() ? " is a folder" : " is a device or a pipe") + ", not a settings file");
    }
    return o;
}

// The window takes the settings file, the device, and the levels and the
// dither for the run; what else changes the sound is the headless modes' alone.
CommandLine WindowCommand(const Reader& r, const CommonOptions& o)
{
    for (const char* name : kSoundOptions)
        if (r.Has(name))
            Bad(Dashed(QString::fromLatin1(name)) + ": only with --no-window or --export");
    CommandLine command;
    command.action = CommandLine::Action::Window;
    StartRequest& start = command.start;
    if (o.settingsPath)
        start.settingsPath = *o.settingsPath;
    start.userSettings = o.userSettings;
    command.device = o.device.value_or("");
    const std::string device = CalibratedDevice(o);
    // The dialog looks the kept calibration up by the device it plays on.
    start.calibrationVrms = r.Calibration();
    const std::optional<double> calibration = r.RunCalibration(device);
    start.channel1 = r.Channel('1', calibration, device);
    start.channel2 = r.Channel('2', calibration, device);
    start.ditherSeed = r.DitherSeed();
    return command;
}

// What cannot play: channel 1 is the one that sounds in linked mode and the
// one the sweep moves; channel 2 repeats it in linked mode and is silent
// during the sweep, so linked mode with a sweep or with channel 2 off would
// be heard as no linked mode at all.
void RefuseWhatCannotPlay(const StartRequest& start)
{
    if (start.linkedDegrees && start.sweep)
        Bad("--linked: not with --sweep, which silences channel 2");
    const ChannelChanges& c2 = start.channel2;
    if (start.linkedDegrees && c2.off)
        Bad("--off2: not with --linked, where channel 2 repeats channel 1");
    const bool channel2Changed = c2.wave || c2.frequency || c2.amplitude || c2.levelDbfs;
    for (const auto& [mode, on] : {std::pair{"--linked", start.linkedDegrees.has_value()},
                                   std::pair{"--sweep", start.sweep}}) {
        if (!on)
            continue;
        if (start.channel1.off)
            Bad(std::string("--off1: not with ") + mode + ", which plays channel 1");
        if (channel2Changed) {
            const char* which = c2.wave        ? "--wave2"
                                : c2.frequency ? "--freq2"
                                : c2.amplitude ? "--amp2"
                                               : "--level2";
            Bad(std::string(which) + ": not with " + mode +
                (std::string(mode) == "--sweep" ? ", which silences channel 2" : ", where channel 2 repeats channel 1"));
        }
    }
}

// --export's own demands: no device, and a length that a WAV file holds.
void ReadExport(const Reader& r, const CommonOptions& o, HeadlessRun& run, const StartRequest& start)
{
    run.mode = HeadlessRun::Mode::Export;
    run.exportPath = *o.exportPath;
    if (o.device)
        Bad("--device: not with --export, which plays on no device");
    if (!run.seconds)
        Bad("--export: needs --seconds N, the length to write");
    const int64_t frames = headless::ExportFrames(*run.seconds, start.sampleRate);
    if (frames < 1)
        Bad("--seconds: " + *r.Value("seconds") + " is shorter than one frame");
    if (frames > headless::WavMaxFrames(start.format)) {
        char most[32];
        std::snprintf(most, sizeof most, "%.3f", headless::ExportMaxSeconds(start.format, start.sampleRate));
        Bad("--seconds: " + *r.Value("seconds") + " is longer than a WAV file can hold (at most " + most + " s)");
    }
}

CommandLine HeadlessCommand(const Reader& r, const CommonOptions& o)
{
    if (o.noWindow && o.exportPath)
        Bad("--export: not together with --no-window");
    for (const char* name : kQtOptionsWithValue)
        if (r.Has(name))
            Bad(Dashed(QString::fromLatin1(name)) + ": a window option, not for --no-window or --export");
    for (const char* name : kQtFlags)
        if (r.Has(name))
            Bad(Dashed(QString::fromLatin1(name)) + ": a window option, not for --no-window or --export");

    CommandLine command;
    command.action = CommandLine::Action::Headless;
    HeadlessRun& run = command.headless;
    StartRequest& start = command.start;
    const std::string device = CalibratedDevice(o);
    start.calibrationVrms = r.RunCalibration(device);
    start.sampleRate = r.Rate();
    start.format = r.Format();
    start.channel1 = r.Channel('1', start.calibrationVrms, device, start.sampleRate);
    start.channel2 = r.Channel('2', start.calibrationVrms, device, start.sampleRate);
    start.ditherSeed = r.DitherSeed();
    start.linkedDegrees = r.InRange("linked", kPhaseMin, kPhaseMax, "a phase");
    start.sweep = r.Has("sweep");
    run.seconds = r.Seconds();
    RefuseWhatCannotPlay(start);

    if (o.settingsPath) {
        start.settingsPath = *o.settingsPath;
        start.userSettings = o.userSettings;
        // The user's file does not exist before the window's first save: the
        // built-in settings then, as without ./tonolad.dat.
        if (!o.userSettings && !QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(*o.settingsPath))))
            Bad("--settings: " + VisibleText(*o.settingsPath) + ": no such file");
    }

    if (o.exportPath) {
        ReadExport(r, o, run, start);
    } else {
        run.mode = HeadlessRun::Mode::Play;
        run.device = o.device.value_or("");
    }
    return command;
}

CommandLine Read(QCommandLineParser& parser)
{
    RefuseStrayArguments(parser);
    const Reader r(parser);
    const CommonOptions options = ReadCommonOptions(r);
    if (!options.noWindow && !options.exportPath)
        return WindowCommand(r, options);
    return HeadlessCommand(r, options);
}

} // namespace

QStringList ArgumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

namespace {

// --dither takes its seed when one follows it, and none otherwise, which
// QCommandLineParser cannot say: "--dither 7" and "--dither=7" become
// "--dither=7", a bare "--dither" "--dither=" (the default seed). What
// follows is its seed unless it is an option: "--dither -1" and "--dither
// x" are bad seeds, told as --dither's.
QStringList WithDitherSeeds(const QStringList& arguments)
{
    const QRegularExpression option(QStringLiteral("^-[^0-9]"));
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i > 0 && (a == QLatin1String("--dither") || a == QLatin1String("-dither"))) {
            if (i + 1 < arguments.size() && !arguments[i + 1].isEmpty() &&
                !option.match(arguments[i + 1]).hasMatch())
                out.append(QStringLiteral("--dither=") + arguments[++i]);
            else
                out.append(QStringLiteral("--dither="));
            continue;
        }
        out.append(a);
    }
    return out;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's own window options are single-dash words (-platform offscreen); ours
    // read the same with one dash or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto flag = [&parser](const QStringList& names) { parser.addOption(QCommandLineOption(names)); };
    const auto valued = [&parser](const QString& name, const QString& valueName) {
        parser.addOption(QCommandLineOption(name, QString(), valueName));
    };
    flag({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
    flag({QStringLiteral("version")});
    valued(QStringLiteral("settings"), QStringLiteral("FILE"));
    flag({QStringLiteral("user-settings")});
    valued(QStringLiteral("device"), QStringLiteral("PCM"));
    flag({QStringLiteral("no-window")});
    valued(QStringLiteral("export"), QStringLiteral("FILE"));
    valued(QStringLiteral("seconds"), QStringLiteral("N"));
    valued(QStringLiteral("rate"), QStringLiteral("HZ"));
    valued(QStringLiteral("format"), QStringLiteral("NAME"));
    flag({QStringLiteral("sweep")});
    for (const QString& n : {QStringLiteral("1"), QStringLiteral("2")}) {
        valued(QStringLiteral("wave") + n, QStringLiteral("NAME"));
        valued(QStringLiteral("freq") + n, QStringLiteral("HZ"));
        valued(QStringLiteral("amp") + n, QStringLiteral("PERCENT"));
        flag({QStringLiteral("off") + n});
    }
    valued(QStringLiteral("linked"), QStringLiteral("DEGREES"));
    valued(QStringLiteral("level1"), QStringLiteral("LEVEL"));
    valued(QStringLiteral("level2"), QStringLiteral("LEVEL"));
    valued(QStringLiteral("cal-vrms"), QStringLiteral("V"));
    valued(QStringLiteral("dither"), QStringLiteral("SEED"));
    for (const char* name : kQtOptionsWithValue)
        valued(QString::fromLatin1(name), QStringLiteral("VALUE"));
    for (const char* name : kQtFlags)
        flag({QString::fromLatin1(name)});

    CommandLine command;
    if (!parser.parse(WithDitherSeeds(arguments))) {
        command.action = CommandLine::Action::Error;
        command.text = ParseErrorMessage(parser);
        return command;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        command.action = CommandLine::Action::Help;
        command.text = kHelp;
        return command;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        command.action = CommandLine::Action::Version;
        command.text = "tonolad " TONOLAD_VERSION "\n"
                       "Copyright (C) 2026 the Tonolad developers\n"
                       "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n";
        return command;
    }
    try {
        return Read(parser);
    } catch (const BadArguments& bad) {
        command.action = CommandLine::Action::Error;
        command.text = bad.message;
        return command;
    }
}

int RunWithoutWindow(const CommandLine& command)
{
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(command.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : headless::kExitFailed;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "tonolad: %s\n", command.text.c_str());
        return kExitBadArguments;
    case CommandLine::Action::Headless:
        return headless::RunHeadless(command.start, command.headless);
    case CommandLine::Action::Window:
        break;
    }
    return headless::kExitFailed; // the window is main's to open
}

} // namespace tonolad::app

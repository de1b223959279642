/*
 * Reads a level typed as text, converts it between dBFS and the other units, and formats levels
 * for display. dBFS is the hub: ParseLevel yields a number with its unit, ToDbfs turns that into
 * dBFS, LevelInRange accepts or refuses the result, and FromDbfs and LevelText lead back out. The
 * volt-based units need a calibration, which is the RMS voltage that corresponds to 0 dBFS.
 * Percent is converted on the way out, while ToDbfs gives nothing for it. No state is kept between
 * calls.
 */
#include "engine/levels.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "synth/wave_codes.h"

namespace tonolad {
namespace {

std::string Lower(std::string text)
{
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F must go through
    // unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text)
{
    size_t from = 0;
    size_t to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1])))
        --to;
    return text.substr(from, to - from);
}

struct UnitSpelling {
    const char* suffix; // lower case
    LevelUnit unit;
    double scale;       // the value's factor to the unit (millivolts to volts)
};

// Longest first, so that "mvpp" is not read as "pp" after "mv".
const UnitSpelling kSpellings[] = {
    {"dbfs", LevelUnit::Dbfs, 1.0}, {"mvrms", LevelUnit::Vrms, 1e-3}, {"mvpp", LevelUnit::Vpp, 1e-3},
    {"vrms", LevelUnit::Vrms, 1.0}, {"dbu", LevelUnit::Dbu, 1.0},     {"dbv", LevelUnit::Dbv, 1.0},
    {"vpp", LevelUnit::Vpp, 1.0},   {"mv", LevelUnit::Vrms, 1e-3},    {"v", LevelUnit::Vrms, 1.0},
    {"%", LevelUnit::Percent, 1.0},
};

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Gives nothing unless the whole text is one finite number with a known unit, or with no unit when
// bare supplies one. "500 mVpp" matches "mvpp", leaves "500" and returns 0.5 in Vpp.
std::optional<LevelValue> ParseLevel(const std::string& text, std::optional<LevelUnit> bare)
{
    std::string t = Lower(Trimmed(text));
    LevelValue level;
    double scale = 1.0;
    bool unitFound = false;
    // The first match wins, so a suffix must stand in the table before any shorter one it ends
    // with: "mv" before "v", "dbv" before "v".
    for (const UnitSpelling& s : kSpellings) {
        if (EndsWith(t, s.suffix)) {
            t = Trimmed(t.substr(0, t.size() - std::char_traits<char>::length(s.suffix)));
            level.unit = s.unit;
            scale = s.scale;
            unitFound = true;
            break;
        }
    }
    if (!unitFound) {
        if (!bare)
            return std::nullopt;
        level.unit = *bare;
    }
    // A leading '+' (as in "+4 dBu"), and a decimal comma as the Russian
    // desktop writes it.
    if (!t.empty() && t.front() == '+') {
        // from_chars takes no leading '+', so it is removed here; the sign check then keeps "+-4"
        // from being read as -4.
        t.erase(0, 1);
        if (!t.empty() && (t.front() == '-' || t.front() == '+'))
            return std::nullopt;
    }
    for (char& c : t)
        if (c == ',')
            c = '.';
    if (t.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [at, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Requiring the parse to reach the end refuses leftovers such as the second point of
    // "1,234.5"; isfinite refuses "inf" and "nan", which from_chars accepts.
    if (error != std::errc() || at != t.data() + t.size() || !std::isfinite(value))
        return std::nullopt;
    if (level.unit == LevelUnit::Dbfs || level.unit == LevelUnit::Dbu || level.unit == LevelUnit::Dbv)
        value = std::nearbyint(value / kLevelStepDb) / (1.0 / kLevelStepDb); // k / 100, rounded once
    level.value = value * scale;
    return level;
}

std::optional<double> ToDbfs(const LevelValue& level, std::optional<double> calibrationVrms)
{
    // Zero or negative volts have no logarithm, and the negated comparisons turn NaN away as well.
    const auto fromVolts = [&](double vrms) -> std::optional<double> {
        if (!calibrationVrms || !(*calibrationVrms > 0.0) || !(vrms > 0.0))
            return std::nullopt;
        return 20.0 * std::log10(vrms / *calibrationVrms);
    };
    switch (level.unit) {
    case LevelUnit::Dbfs:
        return level.value;
    case LevelUnit::Dbu:
        return fromVolts(kDbuVolts * std::pow(10.0, level.value / 20.0));
    case LevelUnit::Dbv:
        return fromVolts(std::pow(10.0, level.value / 20.0));
    case LevelUnit::Vrms:
        return fromVolts(level.value);
    case LevelUnit::Vpp:
        // Peak-to-peak to RMS by the sine's ratio, 2 * sqrt 2: 2.828 Vpp is about 1 V.
        return fromVolts(level.value / (2.0 * std::sqrt(2.0)));
    case LevelUnit::Percent:
        break;
    }
    return std::nullopt;
}

// The calibration must be positive for the volt-based units; dBFS and percent do not depend on it.
// With 1 V, -20 dBFS gives 0.1 V, -20 dBV or about 0.283 Vpp.
double FromDbfs(double dbfs, LevelUnit unit, double calibrationVrms)
{
    const double vrms = calibrationVrms * std::pow(10.0, dbfs / 20.0);
    switch (unit) {
    case LevelUnit::Dbfs:
        return dbfs;
    case LevelUnit::Dbu:
        return 20.0 * std::log10(vrms / kDbuVolts);
    case LevelUnit::Dbv:
        return 20.0 * std::log10(vrms);
    case LevelUnit::Vrms:
        return vrms;
    case LevelUnit::Vpp:
        return vrms * 2.0 * std::sqrt(2.0);
    case LevelUnit::Percent:
        break;
    }
    return 100.0 * std::pow(10.0, dbfs / 20.0);
}

std::optional<double> LevelInRange(double dbfs)
{
    constexpr double kSlack = 1e-9; // dB: 0.775 V through a 0.775 V calibration
    if (!std::isfinite(dbfs) || dbfs > kLevelMaxDbfs + kSlack || dbfs < kLevelMinDbfs - kSlack)
        return std::nullopt;
    // A value let through by the slack is pulled back onto the limit, so callers never receive one
    // outside the range.
    return dbfs > kLevelMaxDbfs ? kLevelMaxDbfs : dbfs < kLevelMinDbfs ? kLevelMinDbfs : dbfs;
}

int32_t LevelPercent(double dbfs)
{
    // -6 dBFS is 50.1 and gives 50; below about -46 dBFS the result is 0.
    return static_cast<int32_t>(std::nearbyint(100.0 * std::pow(10.0, dbfs / 20.0)));
}

// The RMS of a wave relative to a sine of the same peak: about +3.01 dB for the square, -1.76 dB
// for triangle and ramps, 0 for any other code.
double WaveRmsOffsetDb(int32_t waveCode)
{
    switch (waveCode) {
    case WaveSquare:
        return 10.0 * std::log10(2.0); // the peak itself against peak / sqrt 2
    case WaveTriangle:
    case WaveRisingRamp:
    case WaveFallingRamp:
        return 10.0 * std::log10(2.0 / 3.0); // peak / sqrt 3 against peak / sqrt 2
    default:
        return 0.0;
    }
}

const char* LevelUnitName(LevelUnit unit)
{
    switch (unit) {
    case LevelUnit::Dbfs:
        return "dBFS";
    case LevelUnit::Dbu:
        return "dBu";
    case LevelUnit::Dbv:
        return "dBV";
    case LevelUnit::Vrms:
        return "V";
    case LevelUnit::Vpp:
        return "Vpp";
    case LevelUnit::Percent:
        break;
    }
    return "%";
}

std::string LevelText(double value, LevelUnit unit)
{
    char text[48];
    switch (unit) {
    case LevelUnit::Dbfs:
    case LevelUnit::Dbu:
    case LevelUnit::Dbv:
        // No "-0.00": a level just below a whole step reads as the step.
        std::snprintf(text, sizeof text, "%+.2f %s", std::fabs(value) < 0.005 ? 0.0 : value, LevelUnitName(unit));
        break;
    default:
        std::snprintf(text, sizeof text, "%.4g %s", value, LevelUnitName(unit));
        break;
    }
    return text;
}

} // namespace tonolad

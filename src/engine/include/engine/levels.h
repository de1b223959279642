#pragma once
// Levels in decibels and volts: what a level typed in any unit is below full
// scale, and what a level below full scale reads in each unit. A level sets
// the peak for every waveform; the units that speak of volts are those of a
// sine of that peak, through the calibration: the Vrms a full-scale sine
// gives at the output (measured with a meter, or typed from one).
//
//   dBFS   20 lg(peak / 32767): a full-scale sine reads 0 dBFS
//   Vrms   calibration * 10^(dBFS / 20)
//   Vpp    2 sqrt(2) Vrms
//   dBV    20 lg(Vrms / 1 V)
//   dBu    20 lg(Vrms / sqrt(0.6) V)  (0.7746 V, 1 mW into 600 ohms)
#include <cstdint>
#include <optional>
#include <string>

namespace tonolad {

// The range of a level, dBFS, and the step it is typed in (in its unit).
inline constexpr double kLevelMaxDbfs = 0.0;
inline constexpr double kLevelMinDbfs = -120.0;
inline constexpr double kLevelStepDb = 0.01;

// 0 dBu in volts.
inline constexpr double kDbuVolts = 0.77459666924148337704; // sqrt(0.6)

enum class LevelUnit { Dbfs, Dbu, Dbv, Vrms, Vpp, Percent };

struct LevelValue {
    double value = 0.0;
    LevelUnit unit = LevelUnit::Dbfs;
};

// "-20dBFS", "+4 dBu", "-10dBV", "0.775V", "775 mV", "2Vpp", "1.5 mVpp",
// "50%": a number and its unit, the unit's letters in any case, a space
// between them or none. A bare number takes `bare` (the unit of the field it
// is typed in); without one it is refused. A value in decibels is taken to
// the 0.01 dB step (in its own unit: "+4.004dBu" is +4.00 dBu). nullopt: not
// a level.
std::optional<LevelValue> ParseLevel(const std::string& text, std::optional<LevelUnit> bare = std::nullopt);

// The level in dBFS of a value in a unit of decibels or volts; the volts need
// the calibration (the full-scale sine's Vrms), and so nullopt without one,
// as for a percent or a value of no level (0 V, a negative voltage).
std::optional<double> ToDbfs(const LevelValue& level, std::optional<double> calibrationVrms);

// The value of a level in dBFS in `unit` (the volts through the calibration).
double FromDbfs(double dbfs, LevelUnit unit, double calibrationVrms);

// The level when it lies within 0 to -120 dBFS (a hair above 0 from a
// conversion's rounding taken as 0); nullopt outside.
std::optional<double> LevelInRange(double dbfs);

// The nearest whole percent of the peak of a level: what the % field shows
// while the level is set.
int32_t LevelPercent(double dbfs);

// The RMS of a waveform (codes 1..5) against a sine of the same peak, in dB:
// square +3.01, triangle and ramps -1.76, sine 0.
double WaveRmsOffsetDb(int32_t waveCode);

// "+4.00 dBu", "-20.00 dBFS", "0.7746 V", "2.191 Vpp": a value in its unit
// as the dialog and the headless line show it.
std::string LevelText(double value, LevelUnit unit);

// The units' names as typed: "dBFS", "dBu", "dBV", "V", "Vpp", "%".
const char* LevelUnitName(LevelUnit unit);

} // namespace tonolad

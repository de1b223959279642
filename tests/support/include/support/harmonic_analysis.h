#pragma once
// What a level meter and a distortion analyser read of one channel: the
// component at a frequency (a DFT at that one frequency over whole periods),
// the noise floor per bin around it, and the noise left when the fundamental
// is taken out, and the whole spectrum. Levels in dBFS: a full-scale sine
// (peak 32767, or the full scale given) reads 0 dBFS, a component its RMS
// against that sine's RMS, noise likewise.
#include <cstdint>
#include <vector>

namespace tonolad::testing {

// Channel `channel` (0 or 1) of interleaved stereo samples, as reals.
std::vector<double> ChannelOf(const std::vector<int16_t>& interleaved, int channel);

struct Component {
    double amplitude = 0.0; // peak, in sample units
    double phase = 0.0;     // of the cosine, radians
};

// The component of x at hz (a whole number of Hz; x should hold whole
// periods of it): x[n] ~ amplitude * cos(2 pi hz n / rate + phase). The
// phase of each sample is formed from the whole number (n * hz) mod rate, so
// a long signal loses nothing to it.
Component ComponentAt(const std::vector<double>& x, int64_t hz, int64_t rate);

// 20 lg(amplitude / 32767).
double Dbfs(double amplitude);

// 20 lg(amplitude / fullScale): dBFS in a format of that full scale.
double Dbfs(double amplitude, double fullScale);

// The amplitude spectrum of x over its whole length (FFTW, in double: its
// rounding lies some 300 dB below full scale): entry k, at k * rate / N Hz
// for k = 0 .. N / 2, is the peak amplitude of the component there, 2 |X_k| /
// N (|X_k| / N at 0 Hz and at N / 2). x should hold whole periods of what it
// is read for.
std::vector<double> AmplitudeSpectrum(const std::vector<double>& x);

// The noise floor per bin at `hz`: the mean power of the DFT bins (spacing
// rate / N) from `hz` - span to `hz` + span Hz, leaving out the bins within
// `gap` Hz of hz, as the level in dBFS a component of that power would read.
double NoiseFloorPerBinDbfs(const std::vector<double>& x, double hz, int64_t rate, double span = 20.0,
                            double gap = 2.0);

// The RMS of what remains once the component at hz is taken out, in dBFS
// (against the full-scale sine's RMS).
double NoiseDbfs(const std::vector<double>& x, int64_t hz, int64_t rate);

} // namespace tonolad::testing

#pragma once

// One period of the UPS's input or output voltage and current, sampled at 32
// points, drawn as a smooth curve: the samples give the mean and the
// harmonics 1 to 15, and that series is evaluated across the period at as
// many points as the chart shows.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "common/GlobalUtils.h"

namespace ondalink::plugin {

inline constexpr int kWaveformSamples = 32;
inline constexpr int kMinCurvePoints = 32;
inline constexpr int kCurvePoints = 16384;
inline constexpr int kHarmonics = kWaveformSamples / 2 - 1;

// sin and cos of 2*pi*k/P for k in 0..P-1, computed once per curve length,
// so that the evaluation needs no trigonometric call per point.
class SineTable {
public:
    // points is clamped to kMinCurvePoints..kCurvePoints.
    explicit SineTable(int points);
    int Points() const { return static_cast<int>(sin_.size()); }
    double Sin(size_t k) const { return sin_[k]; }
    double Cos(size_t k) const { return cos_[k]; }

private:
    std::vector<double> sin_;
    std::vector<double> cos_;
};

// The series of 32 samples: a0 the mean, a[j] and b[j] (j = 1..15) twice the
// mean of s_n cos(2*pi*n*j/32) and of s_n sin(2*pi*n*j/32). The 16th harmonic
// is left out.
struct Harmonics {
    double a0 = 0;
    std::array<double, kHarmonics + 1> a{};
    std::array<double, kHarmonics + 1> b{};
};
Harmonics HarmonicsFromSamples(const std::array<double, kWaveformSamples>& samples);

// out[i] = a0 + sum over j of a[j] cos(j*2*pi*i/P) + b[j] sin(j*2*pi*i/P) for
// i in 0..P-1, P = table.Points(); out must hold P values.
void SynthesizeCurve(const Harmonics& h, const SineTable& table, std::span<float> out);

// FourierResample: both steps.
void FourierResample(const std::array<double, kWaveformSamples>& samples, const SineTable& table, std::span<float> out);

// The two sample sets of a waveform reply (104 or 105): 64 fields after the
// code, 32 voltages then 32 currents in tenths of an ampere.
struct WaveformSamples {
    std::array<double, kWaveformSamples> voltage{};
    std::array<double, kWaveformSamples> current{};
};
// items is the split line, item 0 the code. False (nothing to draw) unless
// there are exactly 64 fields and each reads as a number; decimalSeparator
// is taken besides '.'.
bool ReadWaveformSamples(const StringList& items, char decimalSeparator, WaveformSamples& samples);

// The current axis of a waveform window: +-(modules * 7.5) A for the input,
// +-(modules * 15) A for the output. A module count of 0 or below would fold
// or empty the axis, so it counts as one module.
struct CurrentAxis {
    double maximum = 20;
    double step = 5;
};
CurrentAxis CurrentAxisFor(int modules, bool output);

// An axis value in the axis formats "#,##0" and "#,##0.0": thousands grouped
// with ',', decimals after separator. The value is rounded half away from
// zero as it reads in decimal (its shortest form that reads back as the same
// double), so 11.25 gives "11.3" and 0.15 "0.2" although the double nearest
// 0.15 lies below it; a value that rounds to zero has no sign. Empty for an
// infinite or undefined value.
std::string AxisNumber(double value, int decimals, char separator);

}  // namespace ondalink::plugin

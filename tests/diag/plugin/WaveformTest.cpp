// Waveform resampling and the reading of a waveform reply.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "diag/plugin/Waveform.h"

namespace ondalink::plugin {
namespace {

// Lays a reply out as its split items: the code 104, then the voltages, then the currents. The two
// lists may differ in length, which lets a test build replies that are too short or too long.
StringList Reply(const std::vector<std::string>& voltages, const std::vector<std::string>& currents) {
    StringList items{"104"};
    items.insert(items.end(), voltages.begin(), voltages.end());
    items.insert(items.end(), currents.begin(), currents.end());
    return items;
}

// Equal samples leave only the constant term of the series, so no ripple may show between them.
// Every 97th point is checked, which spreads the checks over the whole curve.
TEST(Waveform, EqualSamplesGiveAFlatCurve) {
    std::array<double, kWaveformSamples> samples;
    samples.fill(230);
    SineTable table(kCurvePoints);
    std::vector<float> out(kCurvePoints);
    FourierResample(samples, table, out);
    for (size_t i = 0; i < out.size(); i += 97) ASSERT_NEAR(out[i], 230.0f, 1e-3) << i;
}

TEST(Waveform, SineSamplesGiveTheSineAtEveryPoint) {
    std::array<double, kWaveformSamples> samples;
    // One full period over the 32 samples: n = 8 gives the peak of 300 and n = 24 the lowest value
    // of -300.
    for (int n = 0; n < kWaveformSamples; ++n) samples[n] = 300 * std::sin(2 * std::numbers::pi * n / 32);
    SineTable table(kCurvePoints);
    std::vector<float> out(kCurvePoints);
    FourierResample(samples, table, out);
    // The sine peaks a quarter of the way through its period, so point 4096 holds the full 300 on
    // a curve of 16384 points.
    EXPECT_FLOAT_EQ(out[4096], 300.0f);
    for (size_t i = 0; i < out.size(); i += 61) {
        ASSERT_NEAR(out[i], 300 * std::sin(2 * std::numbers::pi * i / kCurvePoints), 1e-3) << i;
    }
}

TEST(Waveform, ShorterCurvesInterpolateTheSameSeries) {
    std::array<double, kWaveformSamples> samples;
    // The third harmonic on an offset of 5: both the constant term and a higher term of the series
    // have to come out right.
    for (int n = 0; n < kWaveformSamples; ++n) samples[n] = 100 * std::cos(2 * std::numbers::pi * 3 * n / 32) + 5;
    // 32 points fall on the samples themselves, while 100 is no multiple of 32, so most of its
    // points lie between two samples.
    for (int points : {32, 100, 1000}) {
        SineTable table(points);
        std::vector<float> out(static_cast<size_t>(points));
        FourierResample(samples, table, out);
        for (int i = 0; i < points; ++i) {
            ASSERT_NEAR(out[i], 100 * std::cos(2 * std::numbers::pi * 3 * i / points) + 5, 1e-3) << points;
        }
    }
    // The interpolation passes through the samples.
    SineTable table(32);
    std::vector<float> out(32);
    FourierResample(samples, table, out);
    for (int n = 0; n < 32; ++n) EXPECT_NEAR(out[n], samples[n], 1e-3);
    // The table keeps its size within limits: 4 is raised to kMinCurvePoints and 100000 is cut to
    // kCurvePoints.
    EXPECT_EQ(SineTable(4).Points(), kMinCurvePoints);
    EXPECT_EQ(SineTable(100000).Points(), kCurvePoints);
}

TEST(Waveform, ReplyNeedsExactlySixtyFourNumbers) {
    std::vector<std::string> v(32, "230"), c(32, "150");
    WaveformSamples samples;
    ASSERT_TRUE(ReadWaveformSamples(Reply(v, c), '.', samples));
    EXPECT_DOUBLE_EQ(samples.voltage[0], 230);
    EXPECT_DOUBLE_EQ(samples.current[31], 15.0);  // tenths of an ampere
    std::vector<std::string> c31(31, "150"), c33(33, "150");
    // 32 voltages with 31 or 33 currents make 63 or 65 numbers, and both replies are refused
    // whole.
    EXPECT_FALSE(ReadWaveformSamples(Reply(v, c31), '.', samples));
    EXPECT_FALSE(ReadWaveformSamples(Reply(v, c33), '.', samples));
    std::vector<std::string> bad = c;
    bad[7] = "&";
    EXPECT_FALSE(ReadWaveformSamples(Reply(v, bad), '.', samples));
    // Too large for a double: the reply is refused instead of passing an infinity on to the curve.
    bad[7] = "1e999";
    EXPECT_FALSE(ReadWaveformSamples(Reply(v, bad), '.', samples));
    // With a comma as the decimal separator "12,5" reads as 12.5, while the whole-number currents
    // read as before.
    std::vector<std::string> decimals(32, "12,5");
    ASSERT_TRUE(ReadWaveformSamples(Reply(decimals, c), ',', samples));
    EXPECT_DOUBLE_EQ(samples.voltage[3], 12.5);
}

TEST(Waveform, CurrentAxisFromTheModuleCount) {
    // Each module adds 15 to the maximum with true and 7.5 with false, so 4 modules give 60. The
    // step is a quarter of the maximum, here 15.
    EXPECT_DOUBLE_EQ(CurrentAxisFor(4, true).maximum, 60);
    EXPECT_DOUBLE_EQ(CurrentAxisFor(4, true).step, 15);
    EXPECT_DOUBLE_EQ(CurrentAxisFor(2, false).maximum, 15);
    // No modules or a negative count would fold the axis: one module.
    EXPECT_DOUBLE_EQ(CurrentAxisFor(0, true).maximum, 15);
    EXPECT_DOUBLE_EQ(CurrentAxisFor(-3, false).maximum, 7.5);
}

// One number to format and the label expected for it. The name becomes the last part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct AxisCase {
    const char* name;
    double value;
    int decimals;
    char separator;
    const char* text;
};

class AxisNumbers : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisNumbers, RoundHalfAwayFromZeroAsTheValueReadsInDecimal) {
    const AxisCase& c = GetParam();
    EXPECT_EQ(AxisNumber(c.value, c.decimals, c.separator), c.text);
}

// The cases also fix the grouping: thousands are split by a comma even when the decimal separator
// is a comma, so -1234.56 reads "-1,234,6". A value that rounds to zero loses its minus sign, and
// a NaN gives an empty label.
INSTANTIATE_TEST_SUITE_P(
    Labels, AxisNumbers,
    ::testing::Values(
        // The ticks of three output modules (45 A, a step of 11.25 A): exact
        // binary halves, which round-half-to-even would take down.
        AxisCase{"ExactHalfUp", 11.25, 1, '.', "11.3"}, AxisCase{"ExactHalfNegative", -11.25, 1, '.', "-11.3"},
        AxisCase{"ExactHalfOddBelow", 33.75, 1, '.', "33.8"}, AxisCase{"ExactHalfEven", 0.25, 1, '.', "0.3"},
        // Decimal halves that binary holds a little below the half.
        AxisCase{"InexactHalf", 0.15, 1, '.', "0.2"}, AxisCase{"InexactHalfNegative", -0.15, 1, '.', "-0.2"},
        AxisCase{"InexactHalfLarger", 1.45, 1, '.', "1.5"}, AxisCase{"InexactSum", 0.1 + 0.05, 1, '.', "0.2"},
        AxisCase{"BelowHalf", 0.1499, 1, '.', "0.1"}, AxisCase{"Plain", 7.5, 1, '.', "7.5"},
        AxisCase{"Whole", 60, 1, '.', "60.0"}, AxisCase{"Zero", 0, 1, '.', "0.0"},
        AxisCase{"NegativeZero", -0.0, 1, '.', "0.0"}, AxisCase{"RoundsToZeroNoSign", -0.04, 1, '.', "0.0"},
        AxisCase{"CarryIntoTheThousands", 999.95, 1, '.', "1,000.0"},
        AxisCase{"Thousands", -1234.56, 1, ',', "-1,234,6"}, AxisCase{"Millions", 1234567, 0, '.', "1,234,567"},
        AxisCase{"VoltsHalf", 2.5, 0, '.', "3"}, AxisCase{"Volts", -400, 0, '.', "-400"},
        AxisCase{"NotANumber", std::nan(""), 1, '.', ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::plugin

/*
 * Carries a waveform reply from text to a smooth curve, and supplies the scale and label text for
 * the current axis. ReadWaveformSamples checks and converts the fields, HarmonicsFromSamples turns
 * 32 samples into a mean and 15 harmonics, and SynthesizeCurve sums these at the points of a
 * SineTable. The functions keep no state between calls, so one table can serve several curves.
 */
#include "diag/plugin/Waveform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "common/protocol/DiagReplyFields.h"

namespace ondalink::plugin {

SineTable::SineTable(int points) {
    // Callers must go by Points(), since the length may differ from the one asked for.
    const int p = std::clamp(points, kMinCurvePoints, kCurvePoints);
    sin_.resize(static_cast<size_t>(p));
    cos_.resize(static_cast<size_t>(p));
    for (int k = 0; k < p; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / p;
        sin_[static_cast<size_t>(k)] = std::sin(angle);
        cos_[static_cast<size_t>(k)] = std::cos(angle);
    }
}

Harmonics HarmonicsFromSamples(const std::array<double, kWaveformSamples>& samples) {
    Harmonics h;
    double sum = 0;
    for (double s : samples) sum += s;
    h.a0 = sum / kWaveformSamples;
    for (int j = 1; j <= kHarmonics; ++j) {
        double a = 0, b = 0;
        for (int n = 0; n < kWaveformSamples; ++n) {
            // Whole turns are taken off before the division, which keeps the angle below 2*pi: n =
            // 31 and j = 15 give 465 % 32 = 17.
            const double angle = 2.0 * std::numbers::pi * ((n * j) % kWaveformSamples) / kWaveformSamples;
            a += samples[static_cast<size_t>(n)] * std::cos(angle);
            b += samples[static_cast<size_t>(n)] * std::sin(angle);
        }
        // A pure cosine of amplitude 325 sums to 325 * 16 = 5200 over the samples, and 5200 * 2 /
        // 32 gives 325 back.
        h.a[static_cast<size_t>(j)] = a * 2.0 / kWaveformSamples;
        h.b[static_cast<size_t>(j)] = b * 2.0 / kWaveformSamples;
    }
    return h;
}

void SynthesizeCurve(const Harmonics& h, const SineTable& table, std::span<float> out) {
    const size_t points = static_cast<size_t>(table.Points());
    // A shorter out receives the first part of the period, not a compressed whole.
    const size_t n = std::min(points, out.size());
    for (size_t i = 0; i < n; ++i) {
        double y = h.a0;
        for (size_t j = 1; j <= static_cast<size_t>(kHarmonics); ++j) {
            // Harmonic j steps through the table j times as fast and wraps at its end: i = 10000
            // and j = 3 in 16384 points read entry 13616.
            const size_t k = (i * j) % points;
            y += h.a[j] * table.Cos(k) + h.b[j] * table.Sin(k);
        }
        out[i] = static_cast<float>(y);
    }
}

// In a table of 16384 points, sample n belongs to point 512 * n. The curve meets it exactly when
// the samples hold no 16th harmonic.
void FourierResample(const std::array<double, kWaveformSamples>& samples, const SineTable& table,
                     std::span<float> out) {
    SynthesizeCurve(HarmonicsFromSamples(samples), table, out);
}

namespace {

bool ReadNumber(const std::string& text, char decimalSeparator, double& value) {
    std::string s = text;
    // std::from_chars knows only '.', whatever the locale, and takes no leading '+'; both are
    // adapted here.
    if (decimalSeparator != '.') std::replace(s.begin(), s.end(), decimalSeparator, '.');
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    // Reading must reach the end, so "12x" fails. The finite test is needed because from_chars
    // accepts "inf" and "nan".
    return ec == std::errc() && end == last && first != last && std::isfinite(value);
}

}  // namespace

bool ReadWaveformSamples(const StringList& items, char decimalSeparator, WaveformSamples& samples) {
    // Both waveform replies: the voltage samples, then the current samples.
    constexpr size_t kFirst = protocol::ReplyItemIndex(protocol::MsgOutputWaveform, "Sample");
    static_assert(protocol::ReplyItemIndex(protocol::MsgInputWaveform, "Sample") == kFirst);
    // The exact count also keeps the indexes below within items.
    if (items.size() != kFirst + 2 * kWaveformSamples) return false;
    for (size_t n = 0; n < kWaveformSamples; ++n) {
        // On failure samples may be partly filled, so the caller must not use it.
        if (!ReadNumber(items[kFirst + n], decimalSeparator, samples.voltage[n])) return false;
    }
    for (size_t n = 0; n < kWaveformSamples; ++n) {
        double tenths = 0;
        if (!ReadNumber(items[kFirst + kWaveformSamples + n], decimalSeparator, tenths)) return false;
        samples.current[n] = tenths / 10.0;
    }
    return true;
}

// Three modules on the input give +-22.5 A in steps of 5.625.
CurrentAxis CurrentAxisFor(int modules, bool output) {
    const int m = modules > 0 ? modules : 1;
    const double maximum = m * (output ? 15.0 : 7.5);
    return {maximum, maximum / 4.0};
}

std::string AxisNumber(double value, int decimals, char separator) {
    if (!std::isfinite(value)) return {};
    decimals = std::clamp(decimals, 0, 9);
    // The shortest fixed form that reads back as the same double: the
    // decimal the value stands for, without the binary tail of 0.15.
    char buffer[400];
    // The sign is left out here and added at the end. The largest double needs 309 digits in this
    // form, so the buffer has room.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) return {};
    const std::string shortest(buffer, end);
    const size_t point = shortest.find('.');
    std::string whole = shortest.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : shortest.substr(point + 1);
    // The first dropped digit decides: 11.25 with one decimal has the fraction "25", and its '5'
    // rounds up.
    const bool roundUp = fraction.size() > static_cast<size_t>(decimals) && fraction[decimals] >= '5';
    fraction.resize(static_cast<size_t>(decimals), '0');
    std::string digits = whole + fraction;
    // The carry runs left through the nines: 999.95 with one decimal becomes "9999", then "10000",
    // and comes out as "1,000.0".
    if (roundUp) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // Split from the right, since the carry may have made the whole part one digit longer.
    whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
    fraction = digits.substr(digits.size() - static_cast<size_t>(decimals));
    // Tested on the rounded digits, so -0.04 with one decimal gives "0.0".
    std::string text = value < 0 && digits.find_first_not_of('0') != std::string::npos ? "-" : "";
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) text += ',';
        text += whole[i];
    }
    if (decimals > 0) text += separator + fraction;
    return text;
}

}  // namespace ondalink::plugin

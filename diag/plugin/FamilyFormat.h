#pragma once

// What the family's data windows show for their fields: the status and the
// fault of the main window with their colour and picture, the bars, and the
// words of the input, output, battery, hardware and history rows. Plain data
// in, plain data out; the windows only copy the results into controls.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "diag/plugin/DllUtils.h"
#include "diag/plugin/PluginTexts.h"

namespace ondalink::plugin {

// 0xRRGGBB.
using Rgb = uint32_t;
inline constexpr Rgb kStatusGray = 0x808080;
// Panel colour of the UPS status 0 to 3: on mains, on battery, fault, bypass.
inline constexpr std::array<Rgb, 4> kStatusColors = {0x00FF00, 0xFFFF00, 0xFF0000, 0xFF8000};

struct StatusView {
    std::string text;
    Rgb color = kStatusGray;
};
// Field 1 of reply 101: "UpsStatus" + V, default the Unknown word + " = <V>";
// coloured for 0..3, gray otherwise.
StatusView FormatUpsStatus(std::string_view text, const PluginTexts& texts);

enum class FaultPicture { None, Ok, Alarm };
struct FaultView {
    std::string text;
    FaultPicture picture = FaultPicture::None;
};
// Field 2 of reply 101: "UpsFault" + V for 0..5 (OK picture for 0, alarm for
// 1..5); no picture for anything else.
FaultView FormatUpsFault(std::string_view text, const PluginTexts& texts);

// An integer as FormatDuration, anything else the Unknown word.
std::string FormatAutonomy(std::string_view text, const ValueWords& words);
// "0" 50 Hz, "1" 60 Hz, another integer Unknown, else FormatMissingValue.
std::string FormatFrequency(std::string_view text, const ValueWords& words);
// An integer V: "IODip" + V for 1..3, otherwise Unknown + " = <V>".
std::string FormatDipLevel(std::string_view text, const PluginTexts& texts, const ValueWords& words);
// The same with "BattAutothresholds" + V for 0 and 1.
std::string FormatThresholdsMode(std::string_view text, const PluginTexts& texts, const ValueWords& words);
// 0 the word "Unlimited", another integer FormatDuration, else FormatMissingValue.
std::string FormatBatteryTime(std::string_view text, const PluginTexts& texts, const ValueWords& words);
// Seconds as FormatDuration, anything else FormatMissingValue.
std::string FormatRunTime(std::string_view text, const ValueWords& words);
// The faulty-module row of the hardware window from fields 1 and 2.
std::string FormatFaultyModule(std::string_view count, std::string_view id, const ValueWords& words);
// The negative bus: an integer shown negated with " V", anything else plain.
std::string FormatNegativeBus(std::string_view text, const ValueWords& words);

// ---- Bars ------------------------------------------------------------------

struct BarSpec {
    int32_t minValue = 0;
    int32_t maxValue = 100;
    int32_t divisor = 1;
    std::string unit;
    // Which end of the bar's colour scale is the alarm: red at the top of
    // the range (load, temperature), or red when empty and green when full
    // (battery charge), so that a full battery does not look alarming.
    bool fullIsGood = false;
};
// The three bars of the main window: load (field 3), temperature (4) and
// battery charge (6).
BarSpec LoadBar();
BarSpec TemperatureBar();
BarSpec BatteryChargeBar();

// Where the gray cover lies over the bar picture, in the parent's pixels.
struct BarCover {
    int left = 0;
    int width = 0;
};
struct BarView {
    std::string valueText;  // already padded with blanks
    BarCover cover;
};
// The value text and the cover of one bar. An integer V gives V / divisor
// with the decimal separator and the remainder when there is one, a blank
// and the unit; a negative V is written as sign and magnitude ("-0.5 %").
// The cover leaves visible the part of the picture that V fills, from the
// left; V at or below 0 leaves the bar empty, at or above the top full.
// Anything that is not an integer gives "???" and an empty bar.
// clientWidth and bevel are those of the bar's parent.
BarView UpdateBar(const BarSpec& bar, std::string_view text, char decimalSeparator, int clientWidth, int bevel);

}  // namespace ondalink::plugin

#pragma once

// The limits and rules of this UPS family's setup dialog that do not need a
// widget: the item lists, the threshold ranges, which fields a page compares
// to decide that it changed, and the last check of a page before it is
// written (a field the server would refuse falls back to the value last
// read, or the Save stops naming the field).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/protocol/DiagRequests.h"
#include "diag/plugin/setup/SetupRecords.h"

namespace ondalink::plugin {

// The output voltage list: every volt from 201 to 246.
inline constexpr int kOutputVoltageFirst = 201;
inline constexpr int kOutputVoltageLast = 246;
StringList OutputVoltageItems();

// Battery threshold limits in tenths of a volt.
struct ThresholdLimits {
    int Min;
    int Max;
};
inline constexpr ThresholdLimits kReserveLimits{320, 340};
inline constexpr ThresholdLimits kExhaustLimits{280, 319};
// "V  ->  Range: [32.0 : 34.0]" with the locale's decimal separator.
std::string ThresholdRangeCaption(ThresholdLimits limits, char decimalSeparator);
// "W  ->  Range: [0 : 1000]".
std::string NoLoadRangeCaption(int nominalActivePower);
// The nominal active power in watts from the identification's field; nothing
// when it is not a whole number from 0 (the range then stays unknown).
std::optional<int32_t> NominalActivePowerOf(std::string_view field);
// Whether the no-load threshold typed in watts may be written: a whole
// number from 0 up to the nominal active power, or without an upper bound
// while that power is unknown.
bool NoLoadThresholdAllowed(std::string_view typed, std::optional<int32_t> nominalActivePower);
// "#0.0" of tenths with the decimal separator.
std::string FormatTenths(int tenths, char decimalSeparator);
// Volts typed by the user as tenths, truncated; nothing outside limits.
std::optional<int> ThresholdTenths(double volts, ThresholdLimits limits);
// The threshold field a Save with fixed thresholds writes from an edit that
// shows text. shown is the text the edit was given for the fixed threshold
// read (readTenths), nothing when the page showed no fixed threshold (the UPS
// chose them itself, or gave none). An edit still showing it writes
// readTenths as the UPS gave it, even outside limits: the user did not change
// it, and the UPS gets its own value back. Any other text is volts typed by
// the user (the decimal separator, at most one; digits after the first
// decimal are cut off) and must lie within limits. Nothing when it does not.
std::optional<std::string> ThresholdField(std::string_view text, const std::optional<std::string>& shown,
                                          std::string_view readTenths, char decimalSeparator, ThresholdLimits limits);

// The language key (UPSCUSTOM) of the control that shows field index of a
// slot's write request; used to name a field the server would refuse.
std::string_view FieldNameKey(int slot, size_t index);

// What happened to a page's fields before the write.
struct WriteCheck {
    bool Ok = true;
    StringList Fields;  // the fields to write (refused ones replaced)
    int BadField = -1;  // the first field with no acceptable value
    // The bad field's control gave no value ("&": it is disabled or empty
    // because the UPS gave nothing it can show), so the value refused is the
    // one last read from the UPS and the user cannot correct it on the page.
    bool BadFieldFromUps = false;
    // When Ok: the write request of Fields, checked by the catalogue; the
    // dialog posts it as is.
    std::optional<protocol::CheckedRequestLine> Line = std::nullopt;
};
// The UPSCUSTOM key of the box that names a refused field: one the user can
// correct on the page, or one whose value came from the UPS.
std::string_view RefusedFieldMessageKey(const WriteCheck& check);
// Checks each field of built against the write request of code; a field the
// server would refuse takes the value last read when that one passes, else
// the check fails naming it. The fields then make the checked line.
WriteCheck CheckWriteFields(int code, const StringList& built, const StringList& lastRead);

// Whether a page differs from the values last read.
bool InputChanged(const TInputData& built, const TInputData& read);
bool OutputChanged(const TOutputData& built, const TOutputData& read, std::string_view builtAutoselect,
                   std::string_view readAutoselect);
bool BatteryChanged(const TBatteryData& built, const TBatteryData& read);
bool ClockChanged(const TClockData& built, const TClockData& read);
bool ProgrammingChanged(const TProgrData& built, const TProgrData& read);

}  // namespace ondalink::plugin

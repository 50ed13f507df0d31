/*
 * Turns the payload of one Pantor reply into fields of the UPS record and, where a list or a test
 * needs further polls, queues the next command. DecodePantorReply drops refusals, then looks the
 * command number up among the module commands, which share DecodeModule and its tables of byte
 * positions, and after that in kCommandRows, which names a minimum length and a decoder. Text
 * tables, the event list and the battery test use the counters in PantorState to end their
 * polling. Some decoders build on earlier replies: the battery voltage needs the factor that the
 * identification stored.
 */
#include "server/protocols/PantorDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "common/PrivUtils.h"

namespace ondalink::server {
namespace {

// These strings are built during static initialisation, so the functions that return them must not
// be called from static initialisers of another source file.
const std::string kNotAvailable(kFieldNotAvailable);
const std::string kNotApplicable(kFieldNotApplicable);

// Both markers stand in a field in place of a number, so arithmetic on a field's text has to test
// for them first.
bool IsMarker(const std::string& text) {
    return text == kNotAvailable || text == kNotApplicable;
}

// A reply payload: CMD, P1..Pn, CHK. Only positions that Has() confirms are
// read; every decoder checks the length it needs first.
class Reply {
public:
    explicit Reply(std::string_view payload) : payload_(payload) {}

    // Index 0 is the command byte, so P(1) is the first parameter and the positions in the tables
    // below equal the parameter numbers.
    uint8_t Command() const { return static_cast<uint8_t>(payload_[0]); }
    // The two bytes taken off are CMD and CHK. The subtraction is unsigned and would wrap on a
    // shorter payload, which is why DecodePantorReply checks for two bytes before it builds a
    // Reply.
    size_t Count() const { return payload_.size() - 2; }
    bool Has(size_t last) const { return last <= Count(); }
    uint8_t P(size_t i) const { return static_cast<uint8_t>(payload_[i]); }

    // Least significant byte first: the bytes 0x34, 0x12 give 0x1234.
    uint32_t RawWord(size_t i) const { return P(i) | static_cast<uint32_t>(P(i + 1)) << 8; }
    uint32_t RawDWord(size_t i) const {
        return RawWord(i) | static_cast<uint32_t>(P(i + 2)) << 16 | static_cast<uint32_t>(P(i + 3)) << 24;
    }
    // Gives the decimal text of a number or, for the two highest values of its width, a marker.
    // The caller must have confirmed the last byte of the field with Has().
    std::string Value(size_t i, PantorWidth width) const {
        switch (width) {
            case PantorWidth::kByte:
                return InvalidMarker(P(i), width);
            case PantorWidth::kWord:
                return InvalidMarker(RawWord(i), width);
            case PantorWidth::kSignedWord:
                // The cast makes the upper half of the range negative before the marker test: the
                // raw word 65531 becomes -5.
                return InvalidMarker(static_cast<int16_t>(RawWord(i)), width);
            case PantorWidth::kDWord:
                return InvalidMarker(RawDWord(i), width);
        }
        return kNotAvailable;
    }
    std::string Byte(size_t i) const { return Value(i, PantorWidth::kByte); }
    std::string Word(size_t i) const { return Value(i, PantorWidth::kWord); }
    // Both bounds are inclusive, so Text(17, 29) reads 13 bytes.
    std::string Text(size_t from, size_t to) const { return BytesToText(payload_.substr(from, to - from + 1)); }

private:
    // A view, not a copy: the payload has to outlive the Reply and the decoder that reads it.
    std::string_view payload_;
};

// What a decoder gets for one reply. It holds references, so it must not be kept beyond the call
// that built it.
struct Decoding {
    ProtocolContext& ctx;
    PantorState& state;
    const Reply& reply;

    TUpsData& Ups() const { return ctx.Ups; }
    StringList& Queue() const { return ctx.Transaction.Command.ProtocolCommandQueue; }
};

// The same values that ParsePantorReply returns: 1 completes the command under way, 0 leaves it
// unanswered.
constexpr int kDecoded = 1;
constexpr int kNotDecoded = 0;

// Any number other than 0 and 1 selects phase T, so callers must reject phases above 2 before they
// come here.
TUpsOutputPhase& OutputPhase(TUpsData& u, int phase) {
    return phase == 0 ? u.Output.PhaseR : phase == 1 ? u.Output.PhaseS : u.Output.PhaseT;
}

TUpsInputPhase& InputPhase(TUpsData& u, int phase) {
    return phase == 0 ? u.Input.PhaseR : phase == 1 ? u.Input.PhaseS : u.Input.PhaseT;
}

float& PhaseLoad(TUpsData& u, int phase) {
    return phase == 0 ? u.MainData.LoadR : phase == 1 ? u.MainData.LoadS : u.MainData.LoadT;
}

// ---- Positional values, one row per record field -------------------------

using PhaseTarget = std::string& (*)(TUpsData&, int phase);

// The target returns a reference into the record, which lets one loop write fields of different
// structures. Rows for module fields ignore the phase argument.
struct ValueRow {
    size_t position;  // first byte, least significant first
    PantorWidth width;
    PhaseTarget target;
};

// The lambdas capture nothing, so they convert to the plain function pointers that ValueRow holds.
// The macros are undefined again after the last table.
#define OUT_PHASE(field) [](TUpsData& u, int p) -> std::string& { return OutputPhase(u, p).field; }
#define IN_PHASE(field) [](TUpsData& u, int p) -> std::string& { return InputPhase(u, p).field; }
#define MODULE(part, field) [](TUpsData& u, int) -> std::string& { return u.Module.part.field; }

const std::array<ValueRow, 8> kOutputPhaseRows = {{
    {3, PantorWidth::kWord, OUT_PHASE(NominalActivePower)},
    {5, PantorWidth::kWord, OUT_PHASE(NominalApparentPower)},
    {7, PantorWidth::kWord, OUT_PHASE(ActivePower)},
    {9, PantorWidth::kWord, OUT_PHASE(ApparentPower)},
    {11, PantorWidth::kWord, OUT_PHASE(Voltage)},
    {13, PantorWidth::kWord, OUT_PHASE(Current)},
    {15, PantorWidth::kWord, OUT_PHASE(PeakCurrent)},
    {17, PantorWidth::kWord, OUT_PHASE(Frequency)},
}};

const std::array<ValueRow, 6> kInputPhaseRows = {{
    {3, PantorWidth::kWord, IN_PHASE(ActivePower)},
    {5, PantorWidth::kWord, IN_PHASE(ApparentPower)},
    {7, PantorWidth::kWord, IN_PHASE(Voltage)},
    {9, PantorWidth::kWord, IN_PHASE(Current)},
    {11, PantorWidth::kWord, IN_PHASE(PeakCurrent)},
    {13, PantorWidth::kWord, IN_PHASE(Frequency)},
}};

// Writes one field per row. Without a reply the same fields become "not available", so no value of
// an earlier reply remains in them.
template <size_t N>
void ApplyRows(const std::array<ValueRow, N>& rows, const Reply* reply, TUpsData& ups, int phase) {
    for (const ValueRow& row : rows) {
        row.target(ups, phase) = reply ? reply->Value(row.position, row.width) : kNotAvailable;
    }
}

// ---- Power modules ---------------------------------------------------------

struct ModuleHeader {
    // References into the module part of the record: assigning to them changes the record itself.
    std::string& number;
    char& status;
};

// The extra values of a module reply that are not plain positional values;
// called with no reply when the module is not working (all "&").
using ModuleExtra = void (*)(const Reply*, TUpsData&);

// Describes one module command. The positions in rows and those that extra reads must lie within
// length, because DecodeModule checks nothing beyond it.
struct ModuleCommand {
    uint8_t command;
    size_t length;  // parameter bytes of a working module's reply
    ModuleHeader (*header)(TUpsData&);
    std::vector<ValueRow> rows;
    ModuleExtra extra;
};

#define HEADER(part) [](TUpsData& u) { return ModuleHeader{u.Module.part.ModuleNumber, u.Module.part.Status}; }

// Handles the fields that need more than a number: the phase is limited to known values, versions
// are joined from several bytes and the serial number is text.
void ModuleInfoExtra(const Reply* r, TUpsData& u) {
    auto& info = u.Module.Info;
    if (!r) {
        info.InstalledPhase = info.Firmware = info.HardwareVersion = info.SerialNumber = kNotAvailable;
        return;
    }
    const std::string phase = r->Byte(4);
    // Markers pass through unchanged; any number other than 0, 1 or 2 becomes "not available".
    info.InstalledPhase = (IsMarker(phase) || phase == "0" || phase == "1" || phase == "2") ? phase : kNotAvailable;
    info.Firmware = VersionText(r->Byte(12), r->Byte(13), r->Byte(14));
    info.HardwareVersion = VersionText(r->Byte(15), r->Byte(16));
    info.SerialNumber = r->Text(17, 29);
}

// Unpacks two bit words. They are read raw, without the marker test, because their bits and not
// their size carry the meaning.
void ModuleMainExtra(const Reply* r, TUpsData& u) {
    auto& main = u.Module.MainData;
    std::string* const all[] = {&main.WorkMode, &main.ChargerStatus, &main.BatteryCharger, &main.Inverter,
                                &main.Booster,  &main.Overheat,      &main.Overload};
    if (!r) {
        for (std::string* v : all) {
            *v = kNotAvailable;
        }
        return;
    }
    const uint32_t mode = r->RawWord(4);
    // Bit 0x01 wins over bit 0x02: a mode word of 0x03 gives "1", 0x02 alone gives "3", and with
    // neither bit the result is "0".
    main.WorkMode = (mode & 0x01) ? "1" : (mode & 0x02) ? "3" : "0";
    main.ChargerStatus = BitFlag(mode, 0x04);
    const uint32_t units = r->RawWord(6);
    // Either of two bits reports the charger, so 0x40, 0x04 or both give "1".
    main.BatteryCharger = (units & 0x40) || (units & 0x04) ? "1" : "0";
    main.Inverter = BitFlag(units, 0x20);
    main.Booster = BitFlag(units, 0x10);
    main.Overheat = BitFlag(units, 0x02);
    main.Overload = BitFlag(units, 0x01);
}

// A signed current with its markers, as an absolute value.
std::string AbsoluteCurrent(const Reply& r, size_t position) {
    // Markers are recognised on the signed value, so 32766 and 32767 must be caught before the
    // sign is dropped.
    const std::string text = r.Value(position, PantorWidth::kSignedWord);
    if (IsMarker(text)) {
        return text;
    }
    // The absolute value is taken as int, where even -32768 has a positive counterpart. A raw word
    // of 65531 is -5 and gives "5".
    return std::to_string(std::abs(static_cast<int>(static_cast<int16_t>(r.RawWord(position)))));
}

void ModuleBatteryExtra(const Reply* r, TUpsData& u) {
    u.Module.BatteryData.BatteryCurrent = r ? AbsoluteCurrent(*r, 6) : kNotAvailable;
}

// Built on the first call and then shared. In each entry length is the position of the last byte
// read: command 43 reads a word at 4 and a current at 6, which ends at byte 7.
const std::vector<ModuleCommand>& ModuleCommands() {
    static const std::vector<ModuleCommand> commands = {
        {8,
         29,
         HEADER(Info),
         {{6, PantorWidth::kWord, MODULE(Info, ApparentPower)},
          {8, PantorWidth::kWord, MODULE(Info, ActivePower)},
          {10, PantorWidth::kWord, MODULE(Info, ChargerCurrent)}},
         ModuleInfoExtra},
        {40, 7, HEADER(MainData), {}, ModuleMainExtra},
        {41,
         13,
         HEADER(OutputData),
         {{4, PantorWidth::kWord, MODULE(OutputData, ActivePower)},
          {6, PantorWidth::kWord, MODULE(OutputData, ApparentPower)},
          {8, PantorWidth::kWord, MODULE(OutputData, Voltage)},
          {10, PantorWidth::kWord, MODULE(OutputData, Current)},
          {12, PantorWidth::kWord, MODULE(OutputData, PeakCurrent)}},
         nullptr},
        {42,
         15,
         HEADER(InputData),
         {{4, PantorWidth::kWord, MODULE(InputData, ActivePower)},
          {6, PantorWidth::kWord, MODULE(InputData, ApparentPower)},
          {8, PantorWidth::kWord, MODULE(InputData, Voltage)},
          {10, PantorWidth::kWord, MODULE(InputData, Current)},
          {12, PantorWidth::kWord, MODULE(InputData, PeakCurrent)},
          {14, PantorWidth::kWord, MODULE(InputData, BypassVoltage)}},
         nullptr},
        {43,
         7,
         HEADER(BatteryData),
         {{4, PantorWidth::kWord, MODULE(BatteryData, BatteryVoltage)}},
         ModuleBatteryExtra},
        {44,
         10,
         HEADER(HardwareData),
         {{4, PantorWidth::kWord, MODULE(HardwareData, PositiveBus)},
          {6, PantorWidth::kWord, MODULE(HardwareData, NegativeBus)},
          {8, PantorWidth::kByte, MODULE(HardwareData, InverterHeatSink)},
          {9, PantorWidth::kByte, MODULE(HardwareData, BoosterHeatSink)},
          {10, PantorWidth::kByte, MODULE(HardwareData, FanSpeed)}},
         nullptr},
        {45,
         27,
         HEADER(HistoryData),
         {{4, PantorWidth::kDWord, MODULE(HistoryData, TotalOperatingTime)},
          {8, PantorWidth::kDWord, MODULE(HistoryData, BoosterOperatingTime)},
          {12, PantorWidth::kDWord, MODULE(HistoryData, ChargerOperatingTime)},
          {16, PantorWidth::kWord, MODULE(HistoryData, BypassInterventions)},
          {18, PantorWidth::kWord, MODULE(HistoryData, BoosterInterventions)},
          {20, PantorWidth::kWord, MODULE(HistoryData, Overheatings)},
          {22, PantorWidth::kWord, MODULE(HistoryData, Overloads)},
          {24, PantorWidth::kWord, MODULE(HistoryData, HvBusRunaway)},
          {26, PantorWidth::kWord, MODULE(HistoryData, OutputDcLevel)}},
         nullptr},
    };
    return commands;
}

#undef HEADER
#undef MODULE
#undef IN_PHASE
#undef OUT_PHASE

// Common path of the module replies: byte 2 is the module number and byte 3 its state. Length
// checks come before the first write, so a reply that is too short leaves the record as it was.
int DecodeModule(const Decoding& d, const ModuleCommand& spec) {
    const Reply& r = d.reply;
    if (!r.Has(3)) {
        return kNotDecoded;
    }
    // Only state 0 brings values. Replies with another state may be as short as three parameter
    // bytes, so the full length is demanded of working modules alone.
    const bool working = r.P(3) == 0;
    if (working && !r.Has(spec.length)) {
        return kNotDecoded;
    }
    TUpsData& ups = d.Ups();
    ModuleHeader header = spec.header(ups);
    header.number = ByteToText(r.P(2));
    // Several reply states share one record status: 1 and 2 both become '1'. A state not listed
    // here keeps the status that the record already had.
    switch (r.P(3)) {
        case 0:
            header.status = '0';
            break;
        case 1:
        case 2:
            header.status = '1';
            break;
        case 4:
            header.status = '2';
            break;
        case 255:
            header.status = '3';
            break;
        default:
            break;
    }
    if (working) {
        auto& list = ups.Info.ModuleList;
        // The list collects the modules that have answered as working. The search keeps a number
        // from being added twice, since several commands report the same module.
        if (std::find(list.begin(), list.end(), header.number) == list.end()) {
            list.push_back(header.number);
        }
    }
    // A null pointer stands for "no values" and makes the rows and the extra function mark their
    // fields, so readings from before the module stopped do not linger.
    const Reply* values = working ? &r : nullptr;
    for (const ValueRow& row : spec.rows) {
        row.target(ups, 0) = values ? r.Value(row.position, row.width) : kNotAvailable;
    }
    if (spec.extra) {
        spec.extra(values, ups);
    }
    return kDecoded;
}

// ---- Commands ----------------------------------------------------------------

struct Configuration {
    uint8_t byte;
    const char* family;
    const char* input;
    const char* output;
};

// Maps the configuration byte to the family code and the phase layouts. "0" as input or output
// means one phase, any other text means that phases S and T exist too.
constexpr std::array<Configuration, 6> kConfigurations = {{
    {0, "3", "0", "0"},
    {1, "4", "0", "2"},
    {3, "4", "0", "1"},
    {4, "5", "1", "0"},
    {5, "6", "1", "2"},
    {7, "6", "1", "1"},
}};

// Lets sums go on when a field holds a marker or no number: such a field counts as 0.
int64_t NumberOrZero(const std::string& text) {
    return TryParseInt64(text).value_or(0);
}

// The power in kVA shown in the model name: whole kVA up to 100 kVA, tens of
// kVA above; 0 (no power in the name) below 1 kVA.
int64_t ModelKva(int64_t va) {
    if (va < 1000) {
        return 0;
    }
    if (va < 100000) {
        return static_cast<int64_t>(std::nearbyint(static_cast<double>(va) / 1000));
    }
    // Rounds to the nearest ten: 126000 VA gives 12.6, then 13, then 130. In the default rounding
    // mode a tie goes to the even number, so 125000 VA gives 120.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(va) / 10000)) * 10;
}

// Derives layout, module count and nominal power from one reply. The layout has to be set first,
// because it decides which phases are blanked and whose modules are counted.
int DecodeIdentification(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsData& ups = d.Ups();
    // A byte that is not in the table changes nothing, and the steps below then work with the
    // layout already in the record.
    for (const Configuration& c : kConfigurations) {
        if (c.byte == r.P(4)) {
            ups.Info.FamilyCode = c.family;
            ups.Input.InputConfiguration = c.input;
            ups.Output.OutputConfiguration = c.output;
        }
    }
    // With a single input phase the fields of S and T are marked, so that no reading of another
    // layout stays visible.
    if (ups.Input.InputConfiguration == "0") {
        for (TUpsInputPhase* phase : {&ups.Input.PhaseS, &ups.Input.PhaseT}) {
            phase->Voltage = phase->ActivePower = phase->ApparentPower = phase->Current = phase->PeakCurrent =
                phase->Frequency = kNotAvailable;
        }
    }
    const bool threeOutputs = ups.Output.OutputConfiguration != "0";
    if (!threeOutputs) {
        for (TUpsOutputPhase* phase : {&ups.Output.PhaseS, &ups.Output.PhaseT}) {
            phase->Voltage = phase->ActivePower = phase->ApparentPower = phase->Current = phase->PeakCurrent =
                phase->Frequency = kNotAvailable;
        }
    }
    ups.Hardware.ModulesL1 = r.Byte(9);
    ups.Hardware.ModulesL2 = r.Byte(10);
    ups.Hardware.ModulesL3 = r.Byte(11);
    int64_t modules = NumberOrZero(ups.Hardware.ModulesL1);
    // L2 and L3 count only with more than one output phase: 2, 2 and 2 modules give 6 there, but 2
    // with a single-phase output.
    if (threeOutputs) {
        modules += NumberOrZero(ups.Hardware.ModulesL2) + NumberOrZero(ups.Hardware.ModulesL3);
    }
    ups.Info.ModuleCount = std::to_string(modules);
    // The reply gives the power of one module: 1200 VA with 6 modules makes 7200 VA. A marker in
    // the power field makes the product 0.
    const int64_t va = NumberOrZero(r.Word(5)) * modules;
    ups.Info.NominalPowerVA = std::to_string(va);
    ups.Info.NominalPowerW = std::to_string(NumberOrZero(r.Word(7)) * modules);
    const std::string& modelName = d.ctx.Setup.UpsSetup.UpsModelName;
    // Must run before ModelModuleCount is overwritten below, since the "-1" is gone after the
    // first identification.
    if (ups.Info.ModelModuleCount == "-1") {
        d.state.LearnsPower = true;
    }
    const int64_t kva = d.state.LearnsPower ? ModelKva(va) : 0;
    // The name is rebuilt from the configured model name and not from the last result, so repeated
    // identifications do not append the power again. 7200 VA adds "7 kVA".
    ups.Info.ModelName = kva >= 1 ? fmt::format("{} {} kVA", modelName, kva) : modelName;
    ups.Info.ModelModuleCount = ups.Info.ModuleCount;
    // Kept as a raw byte because DecodeBattery multiplies by it and tests it for 254 itself.
    ups.Info.BatteryVoltageFactor = r.P(12);
    ups.Info.Firmware = VersionText(r.Byte(17), r.Byte(18));
    ups.Info.SerialNumber = r.Text(20, 31).substr(0, kSerialNumberMaxLength);
    return kDecoded;
}

struct BitState {
    uint8_t mask;
    const char* state;
};

// First match wins; power state "5" (bit 0x40 clear) is checked before these.
constexpr std::array<BitState, 5> kPowerStateBits = {{
    {0x20, kPowerTestRunning},
    {0x04, kPowerLowBattery},
    {0x01, kPowerOnBattery},
    {0x10, kPowerMaintenanceBypass},
    {0x02, kPowerBypass},
}};
// The order is the priority, not the bit value: with 0x06 set, hardware (0x04) is reported and
// overheat (0x02) is not.
constexpr std::array<BitState, 5> kFaultBits = {{
    {0x01, kFaultOverload},
    {0x04, kFaultHardware},
    {0x02, kFaultOverheat},
    {0x08, kFaultCharger},
    {0x10, kFaultBattery},
}};

// Returns the state of the first row whose bit is set, or none when no row matches. The order of
// the table therefore decides when several bits are set.
template <size_t N>
const char* FirstBit(const std::array<BitState, N>& table, uint8_t value, const char* none) {
    for (const BitState& b : table) {
        if (value & b.mask) {
            return b.state;
        }
    }
    return none;
}

int DecodeStatus(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsData& ups = d.Ups();
    // Example: 0x45 has bit 0x40 set, so the table is searched, and low battery (0x04) comes
    // before on battery (0x01). With 0x05 the result is UPS off, whatever the other bits say.
    ups.MainData.PowerState = (r.P(2) & 0x40) ? FirstBit(kPowerStateBits, r.P(2), kPowerOnMains) : kPowerUpsOff;
    ups.Battery.ChargerStatus = BitFlag(r.P(2), 0x80);
    ups.MainData.Fault = FirstBit(kFaultBits, r.P(3), kFaultNone);
    ups.MainData.InternalTemperature = r.Byte(4);
    return kDecoded;
}

// A phase number above 2 still completes the command but stores nothing, which also keeps it away
// from OutputPhase.
int DecodeOutputPhase(const Decoding& d) {
    const Reply& r = d.reply;
    const int phase = r.P(2);
    if (phase > 2) {
        return kDecoded;
    }
    TUpsData& ups = d.Ups();
    ApplyRows(kOutputPhaseRows, &r, ups, phase);
    const TUpsOutputPhase& p = OutputPhase(ups, phase);
    // The load is the higher of the active and apparent percentages. It is computed from the texts
    // in the record, so the rows have to be applied first.
    PhaseLoad(ups, phase) = std::max(LoadPercent(p.NominalActivePower, p.ActivePower),
                                     LoadPercent(p.NominalApparentPower, p.ApparentPower));
    return kDecoded;
}

int DecodeInputPhase(const Decoding& d) {
    const Reply& r = d.reply;
    const int phase = r.P(2);
    if (phase <= 2) {
        ApplyRows(kInputPhaseRows, &r, d.Ups(), phase);
    }
    return kDecoded;
}

// Combines the reply with two values read earlier: the voltage factor from the identification and
// the number of battery boxes.
int DecodeBattery(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsData& ups = d.Ups();
    const std::string volts = r.Word(2);
    if (IsMarker(volts)) {
        ups.Battery.BatteryVoltage = volts;
    } else if (ups.Info.BatteryVoltageFactor == 254) {
        ups.Battery.BatteryVoltage = kNotAvailable;
    } else {
        ups.Battery.BatteryVoltage = std::to_string(int64_t{r.RawWord(2)} * ups.Info.BatteryVoltageFactor);
    }
    float& capacity = d.ctx.Setup.UpsSetup.UpsBatteryCapacity;
    // Byte 6 serves as the percentage of the seconds in bytes 7 to 10: 3600 seconds at 50 percent
    // leave 1800. It has to be stored before the product is formed.
    capacity = r.P(6);
    // The product can exceed the record's 32 bits (a marker value of the
    // UPS): it is held at the largest count of seconds instead of wrapping.
    const double seconds = std::nearbyint(static_cast<double>(r.RawDWord(7)) * capacity / 100);
    ups.MainData.SecondsLeft =
        static_cast<int32_t>(std::clamp(seconds, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
    // The markers are tested before the division by 60, which would turn them into ordinary
    // numbers. The remainder is dropped: 600 gives "10", 119 gives "1".
    const std::string reserve = r.Word(11);
    ups.MainData.ReserveTime = IsMarker(reserve) ? reserve : std::to_string(r.RawWord(11) / 60);
    const std::string current = r.Value(4, PantorWidth::kSignedWord);
    if (IsMarker(current)) {
        ups.Battery.BatteryCurrent = current;
    } else if (auto boxes = TryParseInt64(ups.Battery.BatteryBoxes)) {
        // The signed current is multiplied by the number of boxes and loses its sign: a raw word
        // of 65526 is -10, and with 4 boxes the record gets "40".
        const int64_t total = int64_t{static_cast<int16_t>(r.RawWord(4))} * *boxes;
        ups.Battery.BatteryCurrent = std::to_string(std::abs(static_cast<int>(static_cast<int16_t>(total))));
    } else {
        ups.Battery.BatteryCurrent = kNotAvailable;  // boxes not read yet
    }
    return kDecoded;
}

// The reply alone completes the command; nothing from it is stored.
int DecodeUpsOff(const Decoding&) {
    return kDecoded;
}

int DecodeClock(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsClockData& clock = d.Ups().Clock;
    // The array follows the byte order of the reply, year first, because the loop pairs entry i
    // with byte i + 1. The weekday is a plain number and not BCD.
    std::string* const bcd[] = {&clock.Year, &clock.Month, &clock.Day, &clock.Hour, &clock.Minute, &clock.Second};
    for (size_t i = 0; i < 6; ++i) {
        *bcd[i] = BcdText(r.P(i + 1));
    }
    clock.Weekday = r.Byte(7);
    return kDecoded;
}

// Compares texts, so markers and numbers other than 0 and 1 end as "not available" in both
// variants.
std::string FlagText(const std::string& value, bool inverted) {
    if (value == "0") {
        return inverted ? "1" : "0";
    }
    if (value == "1") {
        return inverted ? "0" : "1";
    }
    return kNotAvailable;
}

// Serves both the read (67) and the write (66), so the reply to a write updates the record too.
// Bytes 2 and 3 are the parameter number, 4 the status, 5 to 8 the value.
int DecodeParameter(const Decoding& d) {
    const Reply& r = d.reply;
    const uint8_t status = r.P(4);
    // With status 16 or 128 the value bytes may be missing, so the field becomes "not available"
    // and the shorter reply is accepted.
    const bool hasValue = status != 16 && status != 128;
    if (hasValue && !r.Has(8)) {
        return kNotDecoded;
    }
    const std::string value = hasValue ? r.Value(5, PantorWidth::kDWord) : kNotAvailable;
    const PantorParameter* parameter = FindPantorParameter(static_cast<uint16_t>(r.RawWord(2)));
    // A parameter that the driver does not use still counts as answered, otherwise the command
    // would be repeated for nothing.
    if (!parameter) {
        return kDecoded;
    }
    TUpsData& ups = d.Ups();
    switch (parameter->Kind) {
        case PantorParameterKind::kFlag:
            parameter->Field(ups) = FlagText(value, false);
            break;
        case PantorParameterKind::kInvertedFlag:
            parameter->Field(ups) = FlagText(value, true);
            break;
        case PantorParameterKind::kDipSpeed:
            parameter->Field(ups) = (value == "1" || value == "2" || value == "3") ? value : kNotAvailable;
            break;
        // Field is null for this kind, so the relays are written directly. The value 5 sets bits 1
        // and 4: the first and third relay become "1", the others "0".
        case PantorParameterKind::kRelays: {
            std::string* const relays[] = {&ups.Hardware.RelayMainsBattery, &ups.Hardware.RelayBatteryReserve,
                                           &ups.Hardware.RelayGeneralAlarm, &ups.Hardware.RelayOverload};
            auto bits = TryParseInt64(value);
            for (size_t i = 0; i < 4; ++i) {
                *relays[i] = !bits ? kNotAvailable : BitFlag(static_cast<uint32_t>(*bits), 1u << i);
            }
            break;
        }
        case PantorParameterKind::kValue:
            parameter->Field(ups) = value;
            break;
    }
    return kDecoded;
}

int DecodeBuzzer(const Decoding& d) {
    const uint8_t b = d.reply.P(2);
    // The meaning is reversed: byte 0 gives "1" and byte 1 gives "0".
    d.Ups().Hardware.Buzzer = b == 0 ? "1" : b == 1 ? "0" : kNotAvailable;
    return kDecoded;
}

// Byte 2 is the number of alarms, followed by two bytes for each. Three alarms need 2 + 2 * 3 = 8
// parameter bytes; the check comes before the old list is cleared.
int DecodeActiveAlarms(const Decoding& d) {
    const Reply& r = d.reply;
    const size_t count = r.P(2);
    if (!r.Has(2 + 2 * count)) {
        return kNotDecoded;
    }
    TPantorAlarmsEventsTableData& list = d.Ups().ActiveAlarmList;
    list.Entries.clear();
    for (size_t i = 0; i < count; ++i) {
        list.Entries.push_back({ByteToText(r.P(2 * i + 3)), ByteToText(r.P(2 * i + 4))});
    }
    // With no alarms the entries are emptied, but Count keeps the text it had.
    if (count > 0) {
        list.Count = std::to_string(count);
    }
    return kDecoded;
}

// Text tables (97 alarms, 100 events): one entry per reply, by index.
int DecodeTextTable(const Decoding& d) {
    const Reply& r = d.reply;
    const uint8_t status = r.P(3);
    // Only status 0 carries the 35 bytes of text, so the other states are accepted with the three
    // bytes that the command table demands.
    if (status == 0 && !r.Has(38)) {
        return kNotDecoded;
    }
    TUpsData& ups = d.Ups();
    // Commands 97 and 100 share this code and differ in the table they fill; the follow-up command
    // reuses the number of the reply.
    TPantorAlarmsEventsTableData& table = r.Command() == 97 ? ups.AlarmTextTable : ups.EventTextTable;
    const uint8_t index = r.P(2);
    auto endWithCount = [&table] { table.Count = std::to_string(table.Entries.size()); };
    // Status 0 brings a text, 64 an entry without text, 16 skips the index and goes on, and 128
    // ends the table. Any other status stops the walk without setting Count.
    switch (status) {
        case 0:
        case 64:
            table.Entries.push_back({ByteToText(index), status == 0 ? r.Text(4, 38) : kNotAvailable});
            [[fallthrough]];
        case 16:
            // The index is one byte: after 255 there is nothing left to ask.
            if (index == 255 || ++d.state.WalkSteps >= kMaxPantorWalkSteps) {
                endWithCount();
            } else {
                QueuePantorCommand1(d.Queue(), r.Command(), index + 1u);
            }
            break;
        case 128:
            endWithCount();
            break;
        default:
            break;
    }
    return kDecoded;
}

// Collects one event per reply and asks for the next until the UPS returns to the first one. Byte
// 2 is the selector, 4 the status, 5 to 8 the time and 9 the event code.
int DecodeEventList(const Decoding& d) {
    const Reply& r = d.reply;
    const uint8_t status = r.P(4);
    if ((status == 0 || status == 3) && !r.Has(9)) {
        return kNotDecoded;
    }
    TPantorEventsList& events = d.Ups().ModularEventList;
    events.Selector = ByteToText(r.P(2)).substr(0, 1);
    switch (status) {
        case 1:
        case 255:
            events.Count = kNotAvailable;
            break;
        case 2:
            EmptyTable(events);
            break;
        case 0:
        case 3: {
            PantorEventTime stamp = PantorEventDateTime(r.RawDWord(5));
            events.List.push_back({stamp.Date, stamp.Time, ByteToText(r.P(9))});
            const auto& first = events.List.front();
            const auto& last = events.List.back();
            // The size test is needed because a lone entry is first and last at once and would
            // match itself. After events A, B, C a second A is removed and Count becomes "3".
            const bool wrapped =
                events.List.size() > 1 && last.Date == first.Date && last.Time == first.Time && last.Code == first.Code;
            if (wrapped) {
                events.List.pop_back();
            }
            // Count is set when the walk ends, either by the wrap or by one of the two limits. The
            // counter is left alone when an earlier condition already holds.
            if (wrapped || events.List.size() >= kMaxPantorEvents || ++d.state.WalkSteps >= kMaxPantorWalkSteps) {
                events.Count = std::to_string(events.List.size());
            } else {
                // The walk goes on with the selector it was started with.
                int32_t command = 0;
                TParamArray values;
                uint32_t selector = r.P(2);
                // The command under way is still at the front of the queue, so its first value is
                // the original selector. The selector from the reply is the fallback when that
                // item cannot be read.
                if (!d.Queue().empty() && SplitPantorCommand(d.Queue().front(), command, values) && !values.empty()) {
                    selector = values[0];
                }
                QueuePantorCommand2(d.Queue(), 98, selector, 1);
            }
            break;
        }
        default:
            break;
    }
    return kDecoded;
}

int DecodeEventReset(const Decoding& d) {
    const Reply& r = d.reply;
    d.Ups().EventResetSelector = ByteToText(r.P(2)).substr(0, 1);
    // Zero is the success code of the UPS, while the record uses "1" for success.
    d.Ups().EventResetResult = r.P(3) == 0 ? "1" : "0";
    return kDecoded;
}

int DecodeForcedBypass(const Decoding& d) {
    const uint8_t b = d.reply.P(2);
    d.Ups().Output.ForcedBypass = b == 1 ? "1" : b == 0 ? "0" : kNotAvailable;
    return kDecoded;
}

int DecodeOutputStateWritten(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsData& ups = d.Ups();
    const uint8_t phase = r.P(2);
    const uint8_t state = r.P(3);
    // A valid pair updates one phase. Otherwise it is unclear which output was meant, so the state
    // of all three is marked "not available".
    if (phase <= 2 && state <= 1) {
        OutputPhase(ups, phase).OutputState = FlagByte(state);
    } else {
        ups.Output.PhaseR.OutputState = ups.Output.PhaseS.OutputState = ups.Output.PhaseT.OutputState = kNotAvailable;
    }
    return kDecoded;
}

int DecodeOutputStates(const Decoding& d) {
    const Reply& r = d.reply;
    for (int phase = 0; phase < 3; ++phase) {
        OutputPhase(d.Ups(), phase).OutputState = FlagByte(r.P(2 + phase));
    }
    return kDecoded;
}

// Follows a test through repeated polls of command 165. What "no test running" means depends on
// the record: after a running test it is the end, before one it is still the wait for the start.
int DecodeBatteryTest(const Decoding& d) {
    const Reply& r = d.reply;
    TUpsTestData& test = d.Ups().Test;
    switch (r.P(2)) {
        case 0:
            // The running mark was left by an earlier poll or request, so a 0 now means that the
            // test has finished and byte 3 holds its result.
            if (test.BatteryTestRunning == kBatteryTestRunning) {
                test.BatteryTestRunning = kBatteryTestNotRunning;
                test.BatteryTestResult = r.Byte(3);
            } else if (++d.state.TestWaits >= kMaxPantorTestWaits) {
                // The UPS keeps saying that no test runs: it never started.
                test.BatteryTestRunning = kBatteryTestNotRunning;
                test.BatteryTestResult = kNotAvailable;
            } else {
                QueuePantorCommand1(d.Queue(), 165, 0);
            }
            break;
        case 1:
            // Setting the mark lets the later 0 be read as the end of the test. These polls do not
            // count towards TestWaits, which limits the wait for the start.
            test.BatteryTestRunning = kBatteryTestRunning;
            test.BatteryTestResult = kNotAvailable;
            QueuePantorCommand1(d.Queue(), 165, 1);
            break;
        case 2:
            test.BatteryTestRunning = kNotApplicable;
            test.BatteryTestResult = kNotAvailable;
            break;
        case 255:
            test.BatteryTestRunning = kNotAvailable;
            test.BatteryTestResult = kNotAvailable;
            break;
        default:
            break;
    }
    return kDecoded;
}

struct CommandRow {
    uint8_t command;
    size_t length;  // parameter bytes every reply of the command holds
    int (*decode)(const Decoding&);
};

// The lengths cover the bytes that a decoder reads without a check of its own. Where the size
// depends on status or count, as with 66, 67 and 96 to 98, the decoder tests the rest itself.
constexpr std::array<CommandRow, 19> kCommandRows = {{
    {1, 31, DecodeIdentification},
    {32, 4, DecodeStatus},
    {33, 18, DecodeOutputPhase},
    {34, 14, DecodeInputPhase},
    {35, 12, DecodeBattery},
    {64, 0, DecodeUpsOff},
    {65, 7, DecodeClock},
    {66, 4, DecodeParameter},
    {67, 4, DecodeParameter},
    {68, 2, DecodeBuzzer},
    {96, 2, DecodeActiveAlarms},
    {97, 3, DecodeTextTable},
    {98, 4, DecodeEventList},
    {99, 3, DecodeEventReset},
    {100, 3, DecodeTextTable},
    {162, 2, DecodeForcedBypass},
    {163, 3, DecodeOutputStateWritten},
    {164, 4, DecodeOutputStates},
    {165, 3, DecodeBatteryTest},
}};

}  // namespace

// The two highest values of a width are markers: for a byte 254 is "not available" and 255 "not
// applicable", for a signed word 32766 and 32767. Everything else, negative numbers included,
// becomes decimal text.
std::string InvalidMarker(int64_t value, PantorWidth width) {
    int64_t top = 0;
    switch (width) {
        case PantorWidth::kByte:
            top = 255;
            break;
        case PantorWidth::kWord:
            top = 65535;
            break;
        case PantorWidth::kSignedWord:
            top = 32767;
            break;
        case PantorWidth::kDWord:
            top = 4294967295;
            break;
    }
    if (value == top - 1) {
        return kNotAvailable;
    }
    if (value == top) {
        return kNotApplicable;
    }
    return std::to_string(value);
}

std::string FlagByte(uint8_t value) {
    return value == 1 ? "1" : value == 0 ? "0" : kNotAvailable;
}

std::string BitFlag(uint32_t value, uint32_t mask) {
    // All bits of the mask have to be set, which for a mask of one bit is the plain test.
    return (value & mask) == mask ? "1" : "0";
}

// Joins the parts with dots and pads the later ones to two digits: "2", "5", "7" give "2.05.07". A
// missing first or second part makes the whole version unavailable, a missing third is left out.
std::string VersionText(const std::string& a, const std::string& b, const std::string& c) {
    if (a == kNotAvailable || b == kNotAvailable) {
        return kNotAvailable;
    }
    auto twoDigits = [](const std::string& t) { return t.size() == 1 && t[0] >= '0' && t[0] <= '9' ? "0" + t : t; };
    std::string text = a + "." + twoDigits(b);
    if (!c.empty() && c != kNotAvailable) {
        text += "." + twoDigits(c);
    }
    return text;
}

std::string BytesToText(std::string_view bytes) {
    std::string text = Trim(bytes);
    for (char& ch : text) {
        // The cast keeps bytes from 0x80 up out of the control character test on platforms where
        // char is signed. Control characters and '|' become spaces, so the length does not change.
        if (static_cast<unsigned char>(ch) < ' ' || ch == '|' || ch == 0x7F) {
            ch = ' ';
        }
    }
    return text.empty() ? kNotAvailable : text;
}

// Gives actual as a percentage of nominal: 3000 of 4000 is 75. The result is not capped, so an
// overload shows more than 100.
float LoadPercent(const std::string& nominal, const std::string& actual) {
    if (IsMarker(nominal)) {
        return kLoadNotAvailable;
    }
    if (IsMarker(actual)) {
        return kLoadNotApplicable;
    }
    const int64_t n = NumberOrZero(nominal);
    // A nominal power of 0 would divide by zero; it gives a load of 0 instead.
    if (n == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(NumberOrZero(actual)) * 100.0 / static_cast<double>(n));
}

// Each half of the byte is one decimal digit: 0x25 gives "25".
std::string BcdText(uint8_t value) {
    return std::to_string(value >> 4) + std::to_string(value & 0x0F);
}

// Counts seconds from the start of the year 2000, without any time zone shift. 2682061 is 31 days
// and 3661 seconds, so "01/02/2000" with the day first, and "01:01:01".
PantorEventTime PantorEventDateTime(uint32_t seconds) {
    using namespace std::chrono;
    const sys_days day = sys_days(year{2000} / January / 1) + days(seconds / 86400);
    const year_month_day date(day);
    const uint32_t time = seconds % 86400;
    return {fmt::format("{:02d}/{:02d}/{:04d}", static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                        static_cast<int>(date.year())),
            fmt::format("{:02d}:{:02d}:{:02d}", time / 3600, time / 60 % 60, time % 60)};
}

// Returns 1 when the payload answers its command and 0 for one that is too short, refused or
// unknown. Matching the reply to the command under way is not done here.
int DecodePantorReply(ProtocolContext& ctx, PantorState& state, std::string_view payload) {
    if (payload.size() < 2) {
        return kNotDecoded;
    }
    const Reply reply(payload);
    // The refusal test reads two parameter bytes, so a shorter reply, such as an empty one to
    // command 64, goes past it.
    if (reply.Has(2) && !IsNotKo(static_cast<char>(reply.P(1)), static_cast<char>(reply.P(2)))) {
        return kNotDecoded;  // refused: the reply time-out and its retries follow
    }
    const Decoding decoding{ctx, state, reply};
    // The module numbers, 8 and 40 to 45, do not occur in kCommandRows, so the order of the two
    // searches does not affect the result. A new command must keep them distinct.
    for (const ModuleCommand& module : ModuleCommands()) {
        if (module.command == reply.Command()) {
            return DecodeModule(decoding, module);
        }
    }
    for (const CommandRow& row : kCommandRows) {
        if (row.command == reply.Command()) {
            // The decoders rely on this check for their fixed positions: DecodeStatus reads up to
            // P(4), so its row asks for 4 parameter bytes.
            return reply.Has(row.length) ? row.decode(decoding) : kNotDecoded;
        }
    }
    return kNotDecoded;
}

}  // namespace ondalink::server

/*
 * Plays the UPS end of the framed Pantor protocol for tests. Received bytes gather in pending_,
 * whole commands are cut out of them, and each is answered with a frame whose payload comes from
 * the caller's SimUpsState and from the simulator's own modules, parameters, lists and tables.
 * Electrical figures are derived on request rather than stored: the load and the working modules
 * give the output power, and efficiency and power factor turn that into input and battery figures,
 * so that different replies agree. OnScript changes the simulator's own data between commands, and
 * later replies show the change.
 */
#include "tests/sim/PantorSim.h"

#include "tests/sim/SimFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ondalink::sim {
namespace {

// Low byte first, and only the low 16 bits go out: 2700 (0x0A8C) is sent as 8C 0A.
void PutWord(std::vector<uint8_t>& v, uint32_t value) {
    v.push_back(static_cast<uint8_t>(value & 0xFF));
    v.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutDWord(std::vector<uint8_t>& v, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

// Fills exactly width bytes, cutting a longer text and padding a shorter one with blanks, so the
// fields after it keep their offsets.
void PutText(std::vector<uint8_t>& v, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        v.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
    }
}

// Negative values become 0 before the cast, because converting a negative double to an unsigned
// type is undefined.
uint32_t Rounded(double v) {
    return v <= 0 ? 0u : static_cast<uint32_t>(std::lround(v));
}

// The UPS's units: voltages in volts, except the battery voltage in
// hundredths of a volt (times the identification's factor); frequencies in
// hundredths of a hertz; phase currents in tenths and module currents in
// hundredths of an ampere.
constexpr double kTenths = 10;
constexpr double kHundredths = 100;

// What one power module delivers at full load, and how it behaves.
constexpr uint32_t kModuleVa = 3000;
constexpr uint32_t kModuleW = 2700;
constexpr double kEfficiency = 0.95;  // output power / input power
constexpr double kInputPowerFactor = 0.99;
constexpr double kCrestFactor = 1.4;       // peak current / current
constexpr uint32_t kChargerCurrent = 150;  // hundredths of an ampere, per module
constexpr uint32_t kFloatCurrent = 10;     // per module once the battery is full
constexpr uint8_t kBatteryVoltageFactor = 1;

// The current (in the given units of an ampere) that carries va at volts:
// rounded up, so that volts times current is never below the power.
uint32_t CurrentFor(double va, double volts, double units) {
    // Volts are 0 for the input side on battery, so this also keeps the division below from
    // dividing by zero.
    if (volts <= 0 || va <= 0) return 0;
    // The 1e-9 stops floating-point noise from pushing an exact quotient up by one. With 4500 VA
    // at 230 V in tenths, 45000 / 230 = 195.65 becomes 196, that is 19.6 A.
    return static_cast<uint32_t>(std::ceil(va * units / volts - 1e-9));
}

uint32_t PeakOf(uint32_t current) {
    return static_cast<uint32_t>(std::ceil(current * kCrestFactor - 1e-9));
}

// Apparent power for an active power at a power factor: never below it.
uint32_t ApparentFor(double watts, double powerFactor) {
    return static_cast<uint32_t>(std::ceil(watts / powerFactor - 1e-9));
}

uint16_t SignedWord(double value) {
    // 32766 and 32767 are the protocol's markers.
    const long v = std::clamp(std::lround(value), -32765L, 32765L);
    // A negative value goes out as two's complement: -100 becomes 0xFF9C.
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

bool ParseNumber(const std::string& text, long long& out) {
    // The whole text must be a number: "12x", "+5" and an empty word all fail, while "-5" is
    // accepted, so callers check the range themselves.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// The record fields the UPS keeps in numbered parameters, with a plausible
// factory setting each.
const std::map<uint16_t, uint32_t>& DefaultParameters() {
    // The constructor copies this table, so a parameter written in one simulator does not show up
    // in another. Two entries also feed the battery reply: 35 divides the current and 29 is sent
    // multiplied by 60.
    static const std::map<uint16_t, uint32_t> params = {
        {2, 0},    {3, 0},     {4, 0},  {5, 1},   {9, 0},  {10, 1},  {12, 5},  {13, 0},   {14, 1},
        {22, 0},   {25, 2},    {29, 3}, {34, 20}, {35, 2}, {37, 90}, {44, 0},  {45, 230}, {57, 8760},
        {58, 120}, {59, 8000}, {60, 4}, {61, 12}, {62, 1}, {63, 3},  {64, 40}, {65, 2},   {67, 0},
    };
    return params;
}

}  // namespace

PantorSim::PantorSim() : params_(DefaultParameters()) {
    // Slots 0 to 2 start as working modules on the first phase; the other nine keep the Module
    // default, which is absent.
    for (int i = 0; i < 3; ++i) {
        modules_[i].status = kModuleOk;
        modules_[i].phase = 0;
    }
    // The gaps are useful: alarm text 2 is empty, 3 is missing and 4 is the last, so
    // TextTableReply can give each of its statuses without any scripting.
    alarmTexts_ = {{0, "Overload"}, {1, "Overtemperature"}, {2, ""}, {4, "Battery low"}};
    eventTexts_ = {{0, "Mains failure"}, {1, "Mains back"}, {3, "Battery test"}};
    // Newest first, the order in which EventReply walks the list.
    events_ = {{820000000, 3}, {819990000, 1}, {819980000, 0}};
}

std::string PantorSim::OnBytes(std::string_view bytes, SimUpsState& state) {
    pending_.append(bytes);
    std::string out;
    SimCommand cmd;
    // One call may bring several commands or only part of one. Replies are joined in the order of
    // the commands, and an unfinished tail waits in pending_ for the next call.
    while (TakeSimCommand(pending_, cmd)) {
        out += Answer(cmd.command, cmd.params, state);
    }
    return out;
}

std::string PantorSim::Answer(uint8_t command, const std::vector<uint8_t>& params, SimUpsState& state) {
    // A refused command never reaches Reply, so it changes nothing. A pending corruptChecksum is
    // left set for the next command that is answered normally.
    if (state.refuseNext) {
        state.refuseNext = false;
        return BuildSimFrame(command, {'K', 'o'}, false);
    }
    std::vector<uint8_t> reply = Reply(command, params, state);
    // Read and cleared together so that one reply only is damaged. Reply has already run by then,
    // so the command has taken effect even though its answer has a wrong checksum.
    const bool corrupt = state.corruptChecksum;
    state.corruptChecksum = false;
    return BuildSimFrame(command, reply, corrupt);
}

// Counts failed modules too, since they are still installed; WorkingModulesOnOutput leaves them
// out because they deliver no power.
int PantorSim::ModulesOnPhase(int phase) const {
    return static_cast<int>(std::count_if(modules_.begin(), modules_.end(), [phase](const Module& m) {
        return m.status != kModuleAbsent && m.phase == phase;
    }));
}

int PantorSim::OutputPhases() const {
    return (config_ == 1 || config_ == 3 || config_ == 5 || config_ == 7) ? 3 : 1;
}

int PantorSim::InputPhases() const {
    return (config_ == 4 || config_ == 5 || config_ == 7) ? 3 : 1;
}

int PantorSim::WorkingModulesOnOutput(int phase) const {
    // With one output phase the modules' own phase numbers and the phase argument are ignored, and
    // each working module counts.
    const bool onePhase = OutputPhases() == 1;
    return static_cast<int>(std::count_if(modules_.begin(), modules_.end(), [&](const Module& m) {
        return m.status == kModuleOk && (onePhase || m.phase == phase);
    }));
}

double PantorSim::OutputActivePower(int phase, const SimUpsState& state) const {
    // Three working modules on a single output phase at 50 percent load give 2700 * 3 * 50 / 100 =
    // 4050 W.
    return kModuleW * WorkingModulesOnOutput(phase) * state.loadPercent / 100.0;
}

double PantorSim::TotalOutputActivePower(const SimUpsState& state) const {
    double total = 0;
    // The loop must stop at OutputPhases(): with a single output phase, phase 0 already covers all
    // modules, and going on to 3 would count them three times.
    for (int phase = 0; phase < OutputPhases(); ++phase) total += OutputActivePower(phase, state);
    return total;
}

double PantorSim::ChargerCurrent(const SimUpsState& state) {
    return state.batteryPercent < 100 ? kChargerCurrent : kFloatCurrent;
}

double PantorSim::BatteryCurrent(const SimUpsState& state) const {
    if (state.mainsOk) {
        // Each working module charges, whatever its phase: three of them below 100 percent charge
        // give 3 * 150 = 450, or 4.5 A.
        const auto chargers =
            std::count_if(modules_.begin(), modules_.end(), [](const Module& m) { return m.status == kModuleOk; });
        return static_cast<double>(chargers) * ChargerCurrent(state);
    }
    if (state.batteryVoltage <= 0) return 0;
    // The battery supplies the load plus the inverter losses: 4050 W at 240 V is 4050 / 0.95 / 240
    // * 100, about -1776 in hundredths of an ampere.
    return -TotalOutputActivePower(state) / kEfficiency / state.batteryVoltage * kHundredths;
}

std::vector<uint8_t> PantorSim::Reply(uint8_t command, const std::vector<uint8_t>& params, SimUpsState& state) {
    // Parameters that were not sent read as 0, so a short command cannot index past the end of
    // params.
    auto param = [&params](size_t i) -> uint8_t { return i < params.size() ? params[i] : 0; };
    std::vector<uint8_t> r;
    switch (command) {
        case 1:
            return Identification(state);
        case 8:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
            return ModuleReply(command, param(1), state);
        case 32: {
            uint8_t bits = 0x40;
            if (!state.mainsOk) {
                // The two battery bits exclude each other: below 20 percent, 0x04 replaces 0x01
                // instead of joining it.
                bits |= state.batteryPercent < 20 ? 0x04 : 0x01;
            } else {
                bits |= 0x80;  // charging
            }
            uint8_t fault = 0;
            // The fault byte holds one cause, and a hardware fault hides an overload.
            if (state.fault) {
                fault = 0x04;  // hardware fault
            } else if (state.loadPercent > 100) {
                fault = 0x01;  // overload
            }
            r = {0, bits, fault, static_cast<uint8_t>(Rounded(state.temperature))};
            return r;
        }
        case 33: {
            const uint8_t phase = param(1);
            // A phase without working modules reports zero ratings, power and current, but still
            // the voltage and frequency of the shared state.
            const int modules = WorkingModulesOnOutput(phase);
            const uint32_t nominalW = kModuleW * static_cast<uint32_t>(modules);
            const uint32_t nominalVa = kModuleVa * static_cast<uint32_t>(modules);
            const double active = OutputActivePower(phase, state);
            const uint32_t apparent = Rounded(nominalVa * state.loadPercent / 100.0);
            const uint32_t current = CurrentFor(apparent, state.outputVoltage, kTenths);
            r = {0, phase};
            for (uint32_t v : {nominalW, nominalVa, Rounded(active), apparent, Rounded(state.outputVoltage), current,
                               PeakOf(current), Rounded(state.frequency * kHundredths)}) {
                PutWord(r, v);
            }
            return r;
        }
        case 34: {
            const uint8_t phase = param(1);
            const double volts = state.mainsOk ? state.inputVoltage : 0.0;
            // On mains the input carries the output and the losses, spread
            // over the input phases.
            const double active = state.mainsOk ? TotalOutputActivePower(state) / kEfficiency / InputPhases() : 0.0;
            // Starts from the rounded watts sent in the same reply, so the two figures fit
            // together: 4050 W of output on one input phase needs 4263 W, and 4263 / 0.99 gives
            // 4307 VA.
            const uint32_t apparent = state.mainsOk ? ApparentFor(Rounded(active), kInputPowerFactor) : 0u;
            const uint32_t current = CurrentFor(apparent, volts, kTenths);
            r = {0, phase};
            for (uint32_t v : {Rounded(active), apparent, Rounded(volts), current, PeakOf(current),
                               state.mainsOk ? Rounded(state.frequency * kHundredths) : 0u}) {
                PutWord(r, v);
            }
            return r;
        }
        case 35: {
            r = {0};
            PutWord(r, Rounded(state.batteryVoltage * kHundredths / kBatteryVoltageFactor));
            // The current of one battery box (the server multiplies by the
            // boxes): charging on mains, carrying the load on battery.
            const double boxes = std::max<uint32_t>(1, params_[35]);
            PutWord(r, SignedWord(BatteryCurrent(state) / boxes));
            r.push_back(static_cast<uint8_t>(Rounded(state.batteryPercent)));
            // The autonomy of a full battery: the server scales it by the
            // charge.
            const double charge = std::max(1.0, state.batteryPercent);
            PutDWord(r, Rounded(std::max(0, state.secondsLeft) * 100.0 / charge));
            PutWord(r, params_[29] * 60);
            return r;
        }
        case 64:
            // The delay arrives low byte first and is kept as decimal text. Casting the top byte
            // makes the whole expression unsigned, so a delay with its highest bit set is not
            // recorded as a negative number.
            if (param(0) == 1) {
                state.extras["pantor.off"] =
                    std::to_string(param(1) | param(2) << 8 | param(3) << 16 | static_cast<uint32_t>(param(4)) << 24);
            } else if (param(0) == 3) {
                state.extras["pantor.on"] =
                    std::to_string(param(1) | param(2) << 8 | param(3) << 16 | static_cast<uint32_t>(param(4)) << 24);
            }
            return {param(0)};
        case 65:
            // Only 1 sets the clock; any other value just reads it. The stored bytes do not
            // advance with time, so a test reads back exactly what was set.
            if (param(0) == 1) {
                for (size_t i = 0; i < clock_.size(); ++i) {
                    clock_[i] = param(i + 1);
                }
            }
            return {clock_.begin(), clock_.end()};
        case 66:
        case 67: {
            const uint16_t number = static_cast<uint16_t>(param(1) | param(2) << 8);
            // Uses find rather than operator[] so that a write to an unknown number does not
            // create it; such a request gets status 16 and value 0. For a known number the reply
            // carries the value after the write.
            auto it = params_.find(number);
            uint8_t status = 0;
            uint32_t value = 0;
            if (it == params_.end()) {
                status = 16;
            } else {
                if (command == 66) {
                    it->second = param(3) | param(4) << 8 | param(5) << 16 | static_cast<uint32_t>(param(6)) << 24;
                }
                value = it->second;
            }
            r = {0};
            PutWord(r, number);
            r.push_back(status);
            PutDWord(r, value);
            return r;
        }
        case 68:
            // The sense is inverted: 0 turns the buzzer on and 1 turns it off. Other values leave
            // it alone and just report it.
            if (param(1) == 0 || param(1) == 1) {
                state.buzzerOn = param(1) == 0;
            }
            return {0, static_cast<uint8_t>(state.buzzerOn ? 0 : 1)};
        case 96:
            r = {0, static_cast<uint8_t>(alarms_.size())};
            for (auto [module, code] : alarms_) {
                r.push_back(module);
                r.push_back(code);
            }
            return r;
        case 97:
            return TextTableReply(alarmTexts_, param(1));
        case 100:
            return TextTableReply(eventTexts_, param(1));
        case 98:
            return EventReply(param(1), param(2));
        case 99:
            state.extras["pantor.eventreset"] = std::to_string(param(1));
            // The list is emptied whatever the selector. eventCursor_ may stay where it was,
            // because EventReply reduces it to the list size before using it.
            events_.clear();
            return {0, param(1), 0};
        case 162:
            if (param(1) == 0 || param(1) == 1) {
                forcedBypass_ = param(1);
            }
            return {0, forcedBypass_};
        case 163:
            // An invalid phase or state changes nothing, and an invalid phase is answered with 255
            // in place of a state.
            if (param(1) < 3 && param(2) < 2) {
                outputStates_[param(1)] = param(2);
            }
            return {0, param(1), param(1) < 3 ? outputStates_[param(1)] : uint8_t{255}};
        case 164:
            return {0, outputStates_[0], outputStates_[1], outputStates_[2]};
        case 165:
            return BatteryTestReply(param(1));
        default:
            return {0};
    }
}

std::vector<uint8_t> PantorSim::Identification(const SimUpsState& state) const {
    (void)state;
    std::vector<uint8_t> r = {0, 0, 0, config_};
    PutWord(r, kModuleVa);
    PutWord(r, kModuleW);
    // All three counts are sent even for a single-phase configuration, which keeps the record's
    // length fixed.
    for (int phase = 0; phase < 3; ++phase) {
        r.push_back(static_cast<uint8_t>(ModulesOnPhase(phase)));
    }
    r.push_back(kBatteryVoltageFactor);
    r.insert(r.end(), {0, 0, 0, 0});
    r.push_back(2);  // firmware 2.05
    r.push_back(5);
    r.push_back(0);
    PutText(r, "PNT0001234", 12);
    return r;
}

std::vector<uint8_t> PantorSim::ModuleReply(uint8_t command, uint8_t number, const SimUpsState& state) const {
    const uint8_t status = number < kModuleSlots ? modules_[number].status : kModuleAbsent;
    std::vector<uint8_t> r = {0, number, status};
    // A number past the last slot gets a default Module, which is absent, so the array is not read
    // out of range and the output figures below come out as zero.
    const Module module = number < kModuleSlots ? modules_[number] : Module{};
    // The working modules of a phase share its load evenly: each runs at the
    // UPS's load of its own rating.
    const bool working = module.status == kModuleOk;
    // At 50 percent load a working module gives 1350 W and 1500 VA.
    const double outActive = working ? kModuleW * state.loadPercent / 100.0 : 0.0;
    const uint32_t outApparent = working ? Rounded(kModuleVa * state.loadPercent / 100.0) : 0u;
    const double inActive = state.mainsOk ? outActive / kEfficiency : 0.0;
    const double inVolts = state.mainsOk ? state.inputVoltage : 0.0;
    switch (command) {
        case 8:
            r.push_back(module.phase);
            r.push_back(0);
            PutWord(r, kModuleVa);
            PutWord(r, kModuleW);
            PutWord(r, kChargerCurrent);
            r.insert(r.end(), {1, 2, 3, 1, 0});
            PutText(r, fmt::format("MOD{:02d}", number), 13);
            break;
        case 40: {
            // Work mode: 0x01 on battery, nothing on mains; 0x04 the charger
            // runs. Alarms: 0x01 overload, 0x20 inverter failure.
            PutWord(r, state.mainsOk ? 0x04 : 0x01);
            uint32_t alarms = state.loadPercent > 100 ? 0x01 : 0;
            if (state.fault) alarms |= 0x20;
            PutWord(r, alarms);
            break;
        }
        case 41: {
            // Module currents are in hundredths, not tenths as in the phase replies: 1500 VA at
            // 230 V gives 653, and its peak 914.2 is rounded up to 915.
            const uint32_t current = CurrentFor(outApparent, state.outputVoltage, kHundredths);
            for (uint32_t v :
                 {Rounded(outActive), outApparent, Rounded(state.outputVoltage), current, PeakOf(current)}) {
                PutWord(r, v);
            }
            break;
        }
        case 42: {
            const uint32_t apparent = inActive > 0 ? ApparentFor(Rounded(inActive), kInputPowerFactor) : 0u;
            const uint32_t current = CurrentFor(apparent, inVolts, kHundredths);
            for (uint32_t v :
                 {Rounded(inActive), apparent, Rounded(inVolts), current, PeakOf(current), Rounded(inVolts)}) {
                PutWord(r, v);
            }
            break;
        }
        // On battery, three modules at 1350 W and 240 V each report about -592, which together
        // matches the -1776 that BatteryCurrent gives for the whole UPS.
        case 43: {
            // Volts here; the module's own charger current, or its part of
            // the current the battery gives.
            const double part = state.mainsOk
                                    ? ChargerCurrent(state)
                                    : -outActive / kEfficiency / std::max(1.0, state.batteryVoltage) * kHundredths;
            PutWord(r, Rounded(state.batteryVoltage));
            PutWord(r, SignedWord(part));
            break;
        }
        case 44:
            PutWord(r, 400);
            PutWord(r, 400);
            r.insert(r.end(), {45, 40, 60});
            break;
        case 45:
            PutDWord(r, 8760);
            PutDWord(r, 8000);
            PutDWord(r, 700);
            for (uint32_t v : {3u, 2u, 1u, 0u, 0u, 0u}) {
                PutWord(r, v);
            }
            break;
        default:
            break;
    }
    return r;
}

std::vector<uint8_t> PantorSim::TextTableReply(const std::map<int, std::string>& table, uint8_t index) const {
    // The highest key in use marks the end of the table; -1 for an empty table puts each index
    // past it. In the factory alarm table, index 0 gives status 0, 2 gives 64 (empty), 3 gives 16
    // (missing) and 5 gives 128 (past the end).
    const int last = table.empty() ? -1 : table.rbegin()->first;
    uint8_t status = 128;
    std::string text;
    if (index <= last) {
        auto it = table.find(index);
        if (it == table.end()) {
            status = 16;
        } else if (it->second.empty()) {
            status = 64;
        } else {
            status = 0;
            text = it->second;
        }
    }
    std::vector<uint8_t> r = {0, index, status};
    // The text field is sent in full, as blanks, even when there is no text.
    PutText(r, text, 35);
    return r;
}

std::vector<uint8_t> PantorSim::EventReply(uint8_t selector, uint8_t mode) {
    std::vector<uint8_t> r = {0, selector, 0};
    // Must come before the cursor is used, as the modulo below needs a list that is not empty. The
    // zeros keep the reply as long as one with an event.
    if (events_.empty()) {
        r.push_back(2);
        PutDWord(r, 0);
        r.push_back(0);
        return r;
    }
    // Mode 4 starts again at the newest event; any other mode continues from the last position.
    // After the oldest event the cursor wraps, so the factory list repeats on the fourth read.
    if (mode == 4) {
        eventCursor_ = 0;
    }
    const Event& e = events_[eventCursor_ % events_.size()];
    eventCursor_ = (eventCursor_ + 1) % events_.size();
    r.push_back(0);
    PutDWord(r, e.seconds);
    r.push_back(e.code);
    return r;
}

std::vector<uint8_t> PantorSim::BatteryTestReply(uint8_t value) {
    // Starting a test sets two polls. The next call leaves one and still reports running; the one
    // after that reaches zero, ends the test and returns the result. A second start during a test
    // counts as a poll.
    if (value == 1 && !testRunning_) {
        testRunning_ = true;
        testPollsLeft_ = 2;
        return {0, 1, 0};
    }
    if (testRunning_) {
        if (--testPollsLeft_ > 0) {
            return {0, 1, 0};
        }
        testRunning_ = false;
    }
    return {0, 0, testResult_};
}

bool PantorSim::OnScript(const std::vector<std::string>& words, SimUpsState& state) {
    (void)state;
    // Fails on a missing word as well as on a malformed one. The conditions below call it before
    // they test the range of a or b, since it is what fills them.
    auto number = [&words](size_t i, long long& out) { return i < words.size() && ParseNumber(words[i], out); };
    long long a = 0;
    long long b = 0;
    if (words.size() == 2 && words[0] == "config" && number(1, a) && a >= 0 && a <= 255) {
        config_ = static_cast<uint8_t>(a);
        return true;
    }
    if (words.size() >= 3 && words[0] == "module" && number(1, a) && a >= 0 && a < kModuleSlots) {
        Module& m = modules_[a];
        if (words[2] == "ok") {
            m.status = kModuleOk;
        } else if (words[2] == "fault") {
            m.status = kModuleFault;
        } else if (words[2] == "absent") {
            m.status = kModuleAbsent;
        } else if (words[2] == "phase" && number(3, b) && b >= 0 && b < 3) {
            m.phase = static_cast<uint8_t>(b);
        } else {
            return false;
        }
        return true;
    }
    // The limit keeps the alarm reply within the one-byte LEN: 100 alarms make 2 + 200 parameters,
    // so LEN is 204.
    if (words.size() == 4 && words[0] == "alarm" && words[1] == "add" && number(2, a) && number(3, b) &&
        alarms_.size() < 100) {
        alarms_.emplace_back(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
        return true;
    }
    if (words.size() == 2 && words[0] == "alarm" && words[1] == "clear") {
        alarms_.clear();
        return true;
    }
    if (words.size() >= 3 && words[0] == "event" && words[1] == "add" && number(2, a)) {
        // Without a given time, the new event is 60 seconds later than the newest, which keeps the
        // list in order. A given time is not sorted in: the event goes to the front regardless.
        long long seconds = events_.empty() ? 820000000 : events_.front().seconds + 60;
        if (words.size() == 4 && !number(3, seconds)) {
            return false;
        }
        events_.insert(events_.begin(), Event{static_cast<uint32_t>(seconds), static_cast<uint8_t>(a)});
        return true;
    }
    if (words.size() == 2 && words[0] == "event" && words[1] == "clear") {
        events_.clear();
        eventCursor_ = 0;
        return true;
    }
    if (words.size() == 3 && words[0] == "param" && number(1, a) && number(2, b)) {
        // Unlike command 66, this creates a missing parameter, which commands 66 and 67 then
        // accept.
        params_[static_cast<uint16_t>(a)] = static_cast<uint32_t>(b);
        return true;
    }
    if (words.size() >= 3 && words[0] == "text" && (words[1] == "alarm" || words[1] == "event") && number(2, a) &&
        a >= 0 && a < kTextTableSize) {
        std::string text;
        // The remaining words are joined with single blanks. With no words left, an empty text is
        // stored, which TextTableReply reports as status 64.
        for (size_t i = 3; i < words.size(); ++i) {
            text += (i > 3 ? " " : "") + words[i];
        }
        (words[1] == "alarm" ? alarmTexts_ : eventTexts_)[static_cast<int>(a)] = text;
        return true;
    }
    return false;
}

}  // namespace ondalink::sim

/*
 * Plays the UPS end of a binary framed protocol by turning received bytes into reply frames built
 * from SimUpsState and from settings kept in the object. OnBytes collects bytes, takes out whole
 * commands, checks their length against ParamsNeeded and hands them to Answer, whose result is
 * framed or replaced by "Ko". Write commands store their parameters and mostly fall through to the
 * matching read command, so the reply shows what is now stored. OnScript changes the event list
 * and the autonomy mode from outside the protocol, and AddEvent dates its entries from the same
 * clock that commands 48 and 49 write and read.
 */
#include "tests/sim/KorvaneSim.h"

#include "tests/sim/SimFrame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace ondalink::sim {

namespace {

// The active nominal power of "Brisa 1000" in the sample model database, so
// that the load the server computes is the load the simulator was given.
constexpr uint16_t kNominalPowerW = 700;
constexpr uint16_t kReserveMinutes = 5;
// The limit must also stay at or below 255, because command 7 sends the number of events in one
// byte.
constexpr size_t kMaxEvents = 200;  // the event list of command 7 must fit one frame
constexpr size_t kMaxSteps = 64;
// Command 0 copies exactly 12 characters from here, so a serial of another length needs that count
// changed too.
const char kSerial[] = "SIM000000001";

// Appends the low 16 bits, low byte first: 330 is 0x014A and goes out as 4A 01. Negative values go
// out in two's complement, which the waveform samples rely on.
void AddWord(std::vector<uint8_t>& out, int value) {
    auto v = static_cast<uint16_t>(value);
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void AddLong(std::vector<uint8_t>& out, int64_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Reads two bytes without a bounds check; the caller must know that at + 1 is inside the vector.
// For commands, ParamsNeeded gives that guarantee.
uint16_t Word(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

// Builds the value from the highest byte down, the reverse of AddLong. Four FF bytes give -1,
// which command 10 treats as a special value.
int32_t Long(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | in[at + i];
    }
    return static_cast<int32_t>(v);
}

int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// The current in tenths of an ampere that carries watts at volts, rounded
// up: the apparent power the server computes from volts and current is then
// never below the active power.
int TenthsCurrent(double watts, double volts) {
    // With 350 W at 230 V the quotient is 15.2, so the result is 16 tenths, and 1.6 A times 230 V
    // is 368 VA. Subtracting 1e-9 keeps a quotient that is whole but for floating-point error from
    // being raised by one. Zero volts, as for the input on battery, gives zero instead of a
    // division by zero.
    return volts > 0 && watts > 0 ? static_cast<int>(std::ceil(watts * 10 / volts - 1e-9)) : 0;
}

// The command parameters each write command needs; shorter commands are
// refused rather than read past their end.
size_t ParamsNeeded(uint8_t command) {
    // The counts follow from what Answer reads: command 10 takes two 4-byte values, command 12 two
    // words and a byte. A new case in Answer that indexes its parameters needs an entry here,
    // since Answer does no length check of its own. Commands under default pass with no
    // parameters, and unknown ones are then refused by Answer.
    switch (command) {
        case 10:
            return 8;
        case 11:
            return 2;
        case 12:
            return 5;
        case 13:
        case 14:
        case 20:
        case 36:
        case 46:
        case 53:
        case 54:
            return 1;
        case 21:
            return 2;
        case 23:
        case 44:
            return 5;
        case 25:
            return 4;
        case 32:
            return 5;
        case 48:
        case 52:
            return 7;
        default:
            return 0;
    }
}

}  // namespace

KorvaneSim::KorvaneSim() = default;

uint16_t KorvaneSim::ActivePowerW(const SimUpsState& state) const {
    // A load of 50 percent gives 350 W. The clamp keeps negative or huge scripted loads from
    // wrapping in the 16-bit result.
    return static_cast<uint16_t>(std::clamp(Round(kNominalPowerW * state.loadPercent / 100.0), 0, 32767));
}

std::string KorvaneSim::OnBytes(std::string_view bytes, SimUpsState& state) {
    // A command may arrive in pieces, so the bytes join what earlier calls left over, and one call
    // can yield no reply or several.
    pending_.append(bytes);
    std::string out;
    SimCommand cmd;
    while (TakeSimCommand(pending_, cmd)) {
        // The order of the three tests matters: a scripted refusal or a short command stops the
        // evaluation before Answer runs, so such a command changes no setting and no parameter is
        // read past the end.
        Params reply;
        bool refused = state.refuseNext || cmd.params.size() < ParamsNeeded(cmd.command) ||
                       !Answer(cmd.command, cmd.params, state, reply);
        state.refuseNext = false;
        if (refused) {
            // Assigning drops whatever Answer may have put into the reply before it returned
            // false.
            reply = {'K', 'o'};
        }
        // The flag is cleared after the frame is built, so it spoils one frame only. A "Ko" frame
        // uses it up as well.
        out += BuildSimFrame(cmd.command, reply, state.corruptChecksum);
        state.corruptChecksum = false;
    }
    return out;
}

bool KorvaneSim::Answer(uint8_t command, const Params& in, SimUpsState& state, Params& out) {
    const bool onBattery = !state.mainsOk;
    const int activeW = ActivePowerW(state);
    const int outCurrent = TenthsCurrent(activeW, Round(state.outputVoltage));
    // The input draws 5 percent more than the output, so a full load of 700 W shows as 735 W at
    // the input. On battery the input power, voltage and current are all zero.
    const int inActiveW = onBattery ? 0 : Round(activeW * 1.05);
    const int inVoltage = onBattery ? 0 : Round(state.inputVoltage);
    const int inCurrent = TenthsCurrent(inActiveW, inVoltage);
    auto okReply = [&out] { out = {'O', 'k'}; };

    switch (command) {
        case 0:  // identification
            out = {0, 1, 0, 0, 1, 5};
            out.insert(out.end(), kSerial, kSerial + 12);
            return true;
        case 1:    // output
        case 2: {  // input
            bool output = command == 1;
            int power = output ? activeW : inActiveW;
            int current = output ? outCurrent : inCurrent;
            AddWord(out, power);
            AddWord(out, output ? Round(state.outputVoltage) : inVoltage);
            AddWord(out, current);
            // Integer arithmetic, truncated: a current of 31 tenths gives 43.
            AddWord(out, current * 14 / 10);
            return true;
        }
        case 3: {  // status
            uint8_t power = 0;
            if (onBattery) {
                power = state.batteryPercent <= 20 ? 2 : 1;
            }
            // A scripted fault takes precedence over an overload, so code 1 appears only when no
            // fault is set.
            uint8_t fault = state.fault ? 3 : (state.loadPercent > 100 ? 1 : 0);
            // The temperature is sent with an offset of 128, so 25 degrees becomes 153. The clamp
            // keeps the byte between 1 and 255, and thus 0 is not sent.
            out = {power, fault, static_cast<uint8_t>(std::clamp(Round(state.temperature) + 128, 1, 255))};
            return true;
        }
        case 4:
            // Tenths of a volt, the same unit as the two thresholds after it: 330 stands for 33.0
            // V.
            AddWord(out, Round(state.batteryVoltage * 10));
            AddWord(out, reserveThreshold_);
            AddWord(out, exhaustThreshold_);
            return true;
        case 5:
            AddLong(out, 123456);
            AddLong(out, 3600);
            AddWord(out, 12);
            AddWord(out, 1);
            AddWord(out, 3);
            AddWord(out, 0);
            return true;
        case 7:
            out.push_back(static_cast<uint8_t>(events_.size()));
            for (const Event& e : events_) {
                out.push_back(e.code);
            }
            return true;
        // The write case stores its parameters and falls through to the read case, which builds
        // the reply from the fields. The pairs 11/9, 20/19, 21/22, 23/24, 44/45, 25/26 and 48/49
        // work the same way, so the order of these case labels must be kept.
        case 12:
            maxTimeOnBattery_ = Word(in, 0);
            maxTimeAfterReserve_ = Word(in, 2);
            autorestart_ = in[4];
            [[fallthrough]];
        case 8:
            AddWord(out, maxTimeOnBattery_);
            AddWord(out, maxTimeAfterReserve_);
            out.push_back(autorestart_);
            return true;
        case 11:
            neutralSense_ = in[0];
            neutralSenseRunning_ = in[1];
            [[fallthrough]];
        case 9:
            out = {neutralSense_, neutralSenseRunning_};
            return true;
        case 10: {  // UPS off and on
            // Parameters 3C 00 00 00 FF FF FF FF are recorded as "60,@". The command is only
            // recorded in the extras; the mains and load values stay as they were.
            auto delay = [&in](size_t at) {
                int32_t v = Long(in, at);
                return v == -1 ? std::string("@") : std::to_string(v);
            };
            ++upsOffCount_;
            state.extras["korvane.upsoff"] = delay(0) + "," + delay(4);
            std::string bytes;
            for (uint8_t b : in) bytes += fmt::format("{}{:02X}", bytes.empty() ? "" : " ", b);
            state.extras["korvane.upsoff.bytes"] = bytes;
            // The count tells a repeated command from a single one, since the other two entries
            // look the same after an identical repeat.
            state.extras["korvane.upsoff.count"] = std::to_string(upsOffCount_);
            okReply();
            return true;
        }
        case 13:
            // The value 2 asks for the setting without changing it, as in commands 36 and 54.
            if (in[0] != 2) {
                state.buzzerOn = in[0] == 0;  // the byte is the inverse of the flag
            }
            out = {static_cast<uint8_t>(state.buzzerOn ? 0 : 1)};
            return true;
        case 14:
            if (in[0] == 0) {  // battery test
                uint8_t result =
                    onBattery ? 255 : static_cast<uint8_t>(std::clamp(Round(state.batteryPercent / 20), 1, 5));
                out = {result};
                return true;
            }
            state.testRunning = in[0] == 1;  // 1 starts, 2 stops the autonomy test
            okReply();
            return true;
        case 15:
            okReply();
            return true;
        case 18:
            events_.clear();
            eventCursor_ = 0;
            okReply();
            return true;
        case 20:
            stabiliserLevel_ = in[0];
            [[fallthrough]];
        case 19:
            out = {stabiliserLevel_};
            return true;
        case 21:
            loadWaitingThreshold_ = Word(in, 0);
            [[fallthrough]];
        case 22:
            AddWord(out, loadWaitingThreshold_);
            return true;
        case 23:
        case 44:
            outputVoltage_ = in[0];
            frequency60_ = in[1] != 0 ? 1 : 0;
            pll_ = in[2];
            pllExtended_ = in[3];
            dipSpeed_ = in[4];
            [[fallthrough]];
        case 24:
        case 45:
            out = {outputVoltage_, frequency60_, pll_, pllExtended_, dipSpeed_};
            return true;
        case 25:
            std::copy(in.begin(), in.begin() + 4, bypass_.begin());
            [[fallthrough]];
        case 26:
            out.assign(bypass_.begin(), bypass_.end());
            return true;
        case 27:
            out = {0, 0};
            return true;
        case 28:
        case 29: {  // one period of the input (28) or output (29) waveform
            bool input = command == 28;
            double volts = input ? inVoltage : state.outputVoltage;
            double amps = (input ? inCurrent : outCurrent);
            // The 32 samples are interleaved as voltage, then current in tenths of an ampere,
            // which makes 128 bytes. For 230 V sample 8 is the peak, 325, and sample 24 is -325,
            // sent as BB FE.
            for (int i = 0; i < 32; ++i) {
                double s = std::sin(2 * std::numbers::pi * i / 32) * std::numbers::sqrt2;
                AddWord(out, Round(volts * s));
                AddWord(out, Round(amps * s));
            }
            return true;
        }
        case 30:
            // Each value must fit one byte, so volts are halved (230 becomes 115) and currents are
            // cut to whole amperes (31 tenths become 3).
            out = {static_cast<uint8_t>(inVoltage / 2), static_cast<uint8_t>(inCurrent / 10),
                   static_cast<uint8_t>(Round(state.outputVoltage / 2)), static_cast<uint8_t>(outCurrent / 10)};
            return true;
        case 31:
            AddWord(out, 380);
            AddWord(out, 380);
            return true;
        case 32:
            reserveThreshold_ = Word(in, 0);
            exhaustThreshold_ = Word(in, 2);
            autoBatteryTest_ = in[4];
            AddWord(out, reserveThreshold_);
            AddWord(out, exhaustThreshold_);
            out.push_back(autoBatteryTest_);
            return true;
        case 33:
            // The first byte is 1 only while both thresholds are zero; with the initial 330 and
            // 300 it is 0.
            out = {static_cast<uint8_t>(reserveThreshold_ == 0 && exhaustThreshold_ == 0), autoBatteryTest_};
            return true;
        case 36:
            if (in[0] != 2) {
                frequencyAutoselect_ = in[0];
            }
            out = {frequencyAutoselect_};
            return true;
        case 37:
            // Without its own autonomy the UPS sends the single byte 1. Otherwise a 0 is followed
            // by the seconds left as a word and the charge in percent.
            if (!ownAutonomy_) {
                out = {1};
                return true;
            }
            out = {0};
            AddWord(out, std::clamp(state.secondsLeft, 0, 65535));
            out.push_back(static_cast<uint8_t>(std::clamp(Round(state.batteryPercent), 0, 100)));
            return true;
        case 41:
            AddWord(out, kReserveMinutes);
            return true;
        case 46: {  // one entry of the event list, newest first, wrapping round
            if (events_.empty()) {
                // Nine zeros, the same length as a real entry: five date bytes, code, two zeros
                // and number.
                out.assign(9, 0);
                return true;
            }
            // Parameter 0 goes back to the newest event and other values step to the next older
            // one. With three events, parameters 0, 1, 1, 1 report entries 0, 1, 2 and 0 again.
            // The empty check above must come first, or the modulo would divide by zero.
            eventCursor_ = in[0] == 0 ? 0 : (eventCursor_ + 1) % events_.size();
            const Event& e = events_[eventCursor_];
            out.assign(e.dateTime.begin(), e.dateTime.end());
            out.insert(out.end(), {e.code, 0, 0, e.number});
            return true;
        }
        case 48:
            std::copy(in.begin(), in.begin() + 7, clock_.begin());
            [[fallthrough]];
        case 49:
            out.assign(clock_.begin(), clock_.end());
            return true;
        case 52: {  // write one calendar step; the UPS echoes it
            Step step;
            std::copy(in.begin(), in.begin() + 7, step.begin());
            // Byte 0 is the step's number. An existing number is overwritten; a number past the
            // end is appended at the next free position, whatever its value, until kMaxSteps is
            // reached and the write is refused.
            if (step[0] < steps_.size()) {
                steps_[step[0]] = step;
            } else if (steps_.size() < kMaxSteps) {
                steps_.push_back(step);
            } else {
                return false;
            }
            out.assign(step.begin(), step.end());
            return true;
        }
        case 53: {  // read one calendar step; action 255 past the last
            if (in[0] < steps_.size()) {
                out.assign(steps_[in[0]].begin(), steps_[in[0]].end());
                // The position asked for replaces the stored number, because an appended step may
                // carry a number other than its position.
                out[0] = in[0];
            } else {
                out = {in[0], 0, 0, 0, 0, 0, 255};
            }
            return true;
        }
        case 54:
            if (in[0] != 2) {
                calendarEnabled_ = in[0] != 0;
                // Disabling the calendar before a write starts a new programme.
                if (!calendarEnabled_) {
                    steps_.clear();
                }
            }
            out = {static_cast<uint8_t>(calendarEnabled_)};
            return true;
        default:
            return false;
    }
}

void KorvaneSim::AddEvent(uint8_t code) {
    Event e;
    std::copy(clock_.begin(), clock_.begin() + 5, e.dateTime.begin());
    e.code = code;
    // Numbers run from 1 to 255 and then start at 1 again, so 0 is left to the blank entry that
    // command 46 gives for an empty list.
    e.number = nextEventNumber_++;
    if (nextEventNumber_ == 0) {
        nextEventNumber_ = 1;
    }
    events_.insert(events_.begin(), e);
    if (events_.size() > kMaxEvents) {
        events_.pop_back();
    }
    // The clock does not run on its own; events still get distinct times.
    uint8_t minute = static_cast<uint8_t>((clock_[4] >> 4) * 10 + (clock_[4] & 0x0F));
    minute = static_cast<uint8_t>((minute + 1) % 60);
    clock_[4] = static_cast<uint8_t>(((minute / 10) << 4) | (minute % 10));
}

bool KorvaneSim::OnScript(const std::vector<std::string>& words, SimUpsState& state) {
    (void)state;
    if (words.size() == 3 && words[0] == "event" && words[1] == "add") {
        int code = 0;
        try {
            code = std::stoi(words[2]);
        } catch (const std::exception&) {
            return false;
        }
        // The range is checked before the cast, which would otherwise turn 256 into 0.
        if (code < 1 || code > 255) {
            return false;
        }
        AddEvent(static_cast<uint8_t>(code));
        return true;
    }
    if (words.size() == 2 && words[0] == "autonomy" && (words[1] == "own" || words[1] == "none")) {
        ownAutonomy_ = words[1] == "own";
        return true;
    }
    if (words.size() == 2 && words[0] == "event" && words[1] == "clear") {
        // The cursor is reset with the list, as command 18 does, so that it does not point past
        // the end of a shorter list.
        events_.clear();
        eventCursor_ = 0;
        return true;
    }
    return false;
}

std::unique_ptr<SimProtocol> MakeKorvaneSim() {
    return std::make_unique<KorvaneSim>();
}

}  // namespace ondalink::sim

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/sim/SimProtocol.h"

namespace ondalink::sim {

// The modular Pantor UPS: a frame protocol (STX, LEN, CMD, parameters, CHK)
// over up to twelve power modules, numbered parameters, alarm and event text
// tables, an active alarm list and an event list walked entry by entry.
//
// Scripting (OnScript), besides the shared state of SimUpsState:
//   config <byte>                    configuration byte of the identification (0 one phase in
//                                    and out; 3 one in, three out; 5 three in and out)
//   module <n> ok|fault|absent       status of power module n (0..11): a failed module
//                                    does not answer, an absent one is not present
//   module <n> phase <p>             output phase (0..2) module n is installed on
//   alarm add <module> <code>        one more active alarm
//   alarm clear                      no active alarm
//   event add <code> [<seconds>]     a new newest event (seconds since 1 January 2000)
//   event clear                      empty event list
//   param <n> <value>                a parameter value
//   text alarm|event <i> <text...>   an entry of a text table (index 0..31)
// The UPS-off command is recorded in state.extras["pantor.off"] and
// ["pantor.on"] (the delays in seconds, as received), and the last event-list
// reset selector in ["pantor.eventreset"].
class PantorSim final : public SimProtocol {
public:
    PantorSim();

    std::string Name() const override { return "pantor"; }
    std::string OnBytes(std::string_view bytes, SimUpsState& state) override;
    bool OnScript(const std::vector<std::string>& words, SimUpsState& state) override;

    // Module status bytes as the UPS reports them: a slot without a module
    // is "not present"; a module that failed no longer answers.
    static constexpr uint8_t kModuleOk = 0;
    static constexpr uint8_t kModuleAbsent = 1;
    static constexpr uint8_t kModuleFault = 4;
    static constexpr int kModuleSlots = 12;
    static constexpr int kTextTableSize = 32;

private:
    struct Module {
        uint8_t status = kModuleAbsent;
        uint8_t phase = 0;
    };
    struct Event {
        uint32_t seconds = 0;  // since 1 January 2000
        uint8_t code = 0;
    };

    std::string Answer(uint8_t command, const std::vector<uint8_t>& params, SimUpsState& state);
    std::vector<uint8_t> Reply(uint8_t command, const std::vector<uint8_t>& params, SimUpsState& state);
    std::vector<uint8_t> Identification(const SimUpsState& state) const;
    std::vector<uint8_t> ModuleReply(uint8_t command, uint8_t number, const SimUpsState& state) const;
    std::vector<uint8_t> TextTableReply(const std::map<int, std::string>& table, uint8_t index) const;
    std::vector<uint8_t> EventReply(uint8_t selector, uint8_t mode);
    std::vector<uint8_t> BatteryTestReply(uint8_t value);
    int ModulesOnPhase(int phase) const;
    int OutputPhases() const;
    int InputPhases() const;
    // Working modules that feed an output phase (all of them with one
    // output phase).
    int WorkingModulesOnOutput(int phase) const;
    // Watts an output phase delivers at the state's load.
    double OutputActivePower(int phase, const SimUpsState& state) const;
    double TotalOutputActivePower(const SimUpsState& state) const;
    // What one module's charger gives on mains, in hundredths of an ampere.
    static double ChargerCurrent(const SimUpsState& state);
    // Battery current in hundredths of an ampere, all boxes together:
    // positive while charging, negative while it carries the load.
    double BatteryCurrent(const SimUpsState& state) const;

    std::string pending_;
    uint8_t config_ = 0;
    std::array<Module, kModuleSlots> modules_{};
    std::map<uint16_t, uint32_t> params_;
    std::vector<std::pair<uint8_t, uint8_t>> alarms_;
    std::map<int, std::string> alarmTexts_;
    std::map<int, std::string> eventTexts_;
    std::vector<Event> events_;  // newest first
    size_t eventCursor_ = 0;
    std::array<uint8_t, 7> clock_{0x26, 0x01, 0x15, 0x10, 0x30, 0x00, 4};
    std::array<uint8_t, 3> outputStates_{1, 1, 1};
    uint8_t forcedBypass_ = 0;
    bool testRunning_ = false;
    int testPollsLeft_ = 0;
    uint8_t testResult_ = 0;
};

}  // namespace ondalink::sim

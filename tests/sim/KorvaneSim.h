#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/SimProtocol.h"

namespace ondalink::sim {

// The UPS side of the maker's binary protocol. It answers every command the
// server's driver sends (both the type-2 set and the others) with values
// derived from SimUpsState, keeps the settings the write commands send, and
// holds a scriptable event list:
//   "event add <code>"  adds an event (newest first), dated by the UPS clock
//   "event clear"       empties the list
//   "autonomy own|none" whether the UPS reports its own autonomy (it does by
//                       default; without it the server estimates the
//                       autonomy and offers the autonomy test)
// A one-shot refuseNext answers the next command with "Ko"; a one-shot
// corruptChecksum spoils the checksum of the next reply frame. Commands the
// UPS does not know are refused.
class KorvaneSim : public SimProtocol {
public:
    KorvaneSim();

    std::string Name() const override { return "korvane"; }
    std::string OnBytes(std::string_view bytes, SimUpsState& state) override;
    bool OnScript(const std::vector<std::string>& words, SimUpsState& state) override;

    // One event of the UPS list as command 46 reports it.
    struct Event {
        std::array<uint8_t, 5> dateTime{};  // BCD: three date parts, hour, minute
        uint8_t code = 0;
        uint8_t number = 0;
    };
    // One calendar step (item, month, day, weekday, hour, minute, action).
    using Step = std::array<uint8_t, 7>;

    // Newest first.
    const std::vector<Event>& Events() const { return events_; }
    const std::vector<Step>& CalendarSteps() const { return steps_; }
    bool CalendarEnabled() const { return calendarEnabled_; }

private:
    using Params = std::vector<uint8_t>;

    // The reply parameters of one command; false refuses it.
    bool Answer(uint8_t command, const Params& in, SimUpsState& state, Params& out);
    void AddEvent(uint8_t code);

    uint16_t ActivePowerW(const SimUpsState& state) const;

    std::string pending_;  // received bytes not yet forming a whole command

    // Settings the write commands change, in the units the protocol carries.
    // Fixed battery thresholds inside the family's ranges (reserve 32.0 to
    // 34.0 V, exhaust 28.0 to 31.9 V), as a UPS of the family reports them.
    uint16_t reserveThreshold_ = 330;
    uint16_t exhaustThreshold_ = 300;
    uint8_t autoBatteryTest_ = 1;
    uint16_t maxTimeOnBattery_ = 0;
    uint16_t maxTimeAfterReserve_ = 0;
    uint8_t autorestart_ = 1;
    uint8_t neutralSense_ = 0;
    uint8_t neutralSenseRunning_ = 0;
    uint8_t stabiliserLevel_ = 2;
    uint16_t loadWaitingThreshold_ = 0;
    uint8_t outputVoltage_ = 230;
    uint8_t frequency60_ = 0;
    uint8_t pll_ = 0;
    uint8_t pllExtended_ = 0;
    uint8_t dipSpeed_ = 2;
    std::array<uint8_t, 4> bypass_{1, 0, 0, 0};  // bypass, forced, off-line, load waiting
    uint8_t frequencyAutoselect_ = 1;
    bool ownAutonomy_ = true;
    std::array<uint8_t, 7> clock_{0x24, 0x01, 0x15, 0x12, 0x00, 0x00, 1};  // BCD + weekday
    bool calendarEnabled_ = false;
    std::vector<Step> steps_;
    std::vector<Event> events_;
    size_t eventCursor_ = 0;  // entry that command 46 reported last
    uint8_t nextEventNumber_ = 1;
    uint32_t upsOffCount_ = 0;
};

// The personality for the simulator's factory.
std::unique_ptr<SimProtocol> MakeKorvaneSim();

}  // namespace ondalink::sim

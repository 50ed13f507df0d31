// Every road to the UPS-off request of bin/Varrow, for each of the three
// device protocols, checked where it lands: the command the simulated UPS
// received. The UPS is set to switch off after 180 s and on again after
// 3600 s; a scheduled shutdown brings it back at the entry's restart, or
// never (the protocol's "no restart") when the entry has none, and a
// client's server shutdown never: the operator who shut the server down
// from a monitor wants the UPS off.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "common/DeCrypt.h"
#include "common/protocol/ScheduleEntries.h"
#include "platform/Clock.h"
#include "tests/e2e/VarrowFixture.h"
#include "tests/support/DiagClient.h"

namespace ondalink::test {
namespace {

constexpr int32_t kOffDelay = 180;
constexpr int32_t kOnDelay = 3600;
// The restart of the scheduled entry, after its shutdown.
constexpr int64_t kRestartAfter = 2 * 3600;

enum class Road { ClientShutdown, BatteryTimeOut, LowBattery, ScheduledRestart, ScheduledNoRestart };

struct Protocol {
    const char* name;
    const char* sim;    // ups-sim personality
    const char* model;  // model database entry
};

const Protocol kKorvane{"Korvane", "korvane", "Brisa 1000"};
const Protocol kMegatec{"Megatec", "megatec3", "Vela 850 HID"};
const Protocol kPantor{"Pantor", "pantor", "Pantor 10"};

struct UpsOffCase {
    Protocol protocol;
    Road road;
};

// Names the case in failure messages instead of its bytes.
void PrintTo(const UpsOffCase& c, std::ostream* os) {
    *os << c.protocol.name << " " << static_cast<int>(c.road);
}

std::string RoadName(Road road) {
    switch (road) {
        case Road::ClientShutdown:
            return "ClientShutdown";
        case Road::BatteryTimeOut:
            return "BatteryTimeOut";
        case Road::LowBattery:
            return "LowBattery";
        case Road::ScheduledRestart:
            return "ScheduledRestart";
        case Road::ScheduledNoRestart:
            return "ScheduledNoRestart";
    }
    return "?";
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The day number and the time of day of a moment, as a schedule entry holds them.
std::pair<int64_t, int> EntryDayAndTime(int64_t epochSeconds) {
    const platform::LocalTime t = platform::ToLocalTime(epochSeconds);
    return {protocol::DayNumber(t.year, t.month, t.day), t.SecondsOfDay()};
}

// Megatec's "R" of a delay in seconds: whole minutes, at least 1, four digits.
std::string MegatecMinutes(int64_t seconds) {
    return fmt::format("{:04d}", std::max<int64_t>(1, seconds / 60));
}

class UpsOffRoadTest : public VarrowFixture, public testing::WithParamInterface<UpsOffCase> {
protected:
    UpsOffRoadTest() {
        Set("UpsOffEnabled", 1);
        Set("UpsOffDelay", kOffDelay);
        Set("UpsOnEnabled", 1);
        Set("UpsOnDelay", kOnDelay);
        SetText("UpsModelName", GetParam().protocol.model);
        // Only the cause under test brings the shutdown: the estimate on
        // battery never runs out unless the road is the battery time-out.
        Set("UpsSmartAutonomy", 1);
        Set("SrvDownTime", 0);
    }

    // Waits for the UPS-off command and returns it as the simulator decoded
    // it: "off,on" in seconds ("@" for never) for the maker's protocol and
    // Pantor, the command text for Megatec.
    std::string UpsOffReceived() {
        const std::string protocol = GetParam().protocol.sim;
        std::string value;
        auto get = [&](const std::string& key) { return SimValue(key); };
        WaitUntil(
            [&] {
                if (protocol == "korvane") {
                    value = get("korvane.upsoff");
                } else if (protocol == "pantor") {
                    const std::string off = get("pantor.off");
                    const std::string on = get("pantor.on");
                    value = off.empty() || on.empty() ? "" : off + "," + on;
                } else {
                    value = get("shutdown");
                }
                return !value.empty();
            },
            60000);
        return value;
    }

    std::string SimValue(const std::string& key) {
        const std::string reply = sim->Command("get " + key);
        return reply.rfind("ok ", 0) == 0 ? reply.substr(3) : std::string();
    }

    // Forgets the UPS-off command received, so that the next one is seen.
    void ForgetUpsOff() {
        for (const char* key : {"korvane.upsoff", "pantor.off", "pantor.on", "shutdown"}) {
            sim->Ok(std::string("extra ") + key);
        }
    }

    // What the UPS must receive for an off delay and an on delay (-1: never).
    std::string Expected(int64_t onDelay) const {
        const std::string protocol = GetParam().protocol.sim;
        if (protocol == "korvane") return fmt::format("{},{}", kOffDelay, onDelay < 0 ? "@" : std::to_string(onDelay));
        if (protocol == "pantor") return fmt::format("{},{}", kOffDelay, onDelay < 0 ? 4294967295 : onDelay);
        return fmt::format("S{:02d}R{}", kOffDelay / 60, MegatecMinutes(onDelay < 0 ? 0 : onDelay));
    }
};

TEST_P(UpsOffRoadTest, TheUpsIsToldItsOffAndOnDelays) {
    const Road road = GetParam().road;
    int64_t restartAt = 0;
    if (road == Road::ScheduledRestart || road == Road::ScheduledNoRestart) {
        // A one-time entry ahead of the server's start (one already past
        // at the start is dropped): the schedule check, 30 s after the
        // start, finds it due.
        const int64_t due = NowSeconds() + 20;
        restartAt = due + kRestartAfter;
        const auto [day, time] = EntryDayAndTime(due);
        const auto [restartDay, restartTime] = EntryDayAndTime(restartAt);
        const std::string line = road == Road::ScheduledRestart
                                     ? fmt::format("SR|O|{}|{}|{}|{}", day, time, restartDay, restartTime)
                                     : fmt::format("SR|O|{}|{}|-1|-1", day, time);
        WriteFile(tree.Path("data/sch_data.dat"), line + "\r\n");
    }
    if (road == Road::LowBattery) SetText("Event8", "8|$LOG|$SHUTDOWN");
    if (road == Road::BatteryTimeOut) Set("SrvDownTime", 100000);
    uint16_t port = 0;
    if (road == Road::ClientShutdown) {
        port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        Set("SrvListenPort", port);
        Set("SrvDownFromMonitor", 1);
        SetText("SrvMonitorPassword", ScrambleText("open sesame"));
        SetText("Event8", "8|$LOG|$SHUTDOWN");
    }
    StartSim(GetParam().protocol.sim);
    Start();
    ASSERT_TRUE(WaitLog(std::string("UPS identified: ") + GetParam().protocol.model)) << Log() << varrow->Stderr();

    const int64_t before = NowSeconds();
    switch (road) {
        case Road::ClientShutdown: {
            std::unique_ptr<DiagClient> client;
            ASSERT_TRUE(WaitUntil([&] { return (client = DiagClient::Connect(port, 500)) != nullptr; }, 15000))
                << varrow->Stderr();
            ASSERT_TRUE(client->Request("<|100|>"));
            ASSERT_EQ(client->ProvePassword("open sesame"), "<|160|1|>");
            ASSERT_EQ(client->Request("<|309|>"), "<|309|1|>");
            break;
        }
        case Road::BatteryTimeOut:
            sim->Ok("mains off");
            break;
        case Road::LowBattery:
            sim->Ok("mains off");
            sim->Ok("battery 5");
            break;
        case Road::ScheduledRestart:
        case Road::ScheduledNoRestart:
            break;
    }
    const std::string received = UpsOffReceived();
    const int64_t after = NowSeconds();
    ASSERT_FALSE(received.empty()) << Log();
    // A scheduled shutdown's line carries the scheduler's prefix.
    ASSERT_TRUE(WaitLog("Shutdown of the computer\r\n")) << Log();
    if (road == Road::LowBattery) {
        EXPECT_TRUE(LogHas("  Battery low: the UPS runs on its battery reserve\r\n")) << Log();
    }

    if (road == Road::ScheduledRestart) {
        // The delay counts from the moment of the shutdown, somewhere
        // between before and after.
        const int64_t latest = restartAt - before - kOffDelay;
        const int64_t earliest = restartAt - after - kOffDelay;
        if (std::string(GetParam().protocol.sim) == "megatec3") {
            EXPECT_GE(received, Expected(earliest)) << Log();
            EXPECT_LE(received, Expected(latest)) << Log();
        } else {
            const int64_t on = std::stoll(received.substr(received.find(',') + 1));
            EXPECT_EQ(received.substr(0, received.find(',')), std::to_string(kOffDelay));
            EXPECT_GE(on, earliest) << received;
            EXPECT_LE(on, latest) << received;
        }
        EXPECT_TRUE(LogHas("  [Scheduler] ")) << Log();
    } else if (road == Road::ScheduledNoRestart || road == Road::ClientShutdown) {
        EXPECT_EQ(received, Expected(-1)) << Log();
    } else {
        EXPECT_EQ(received, Expected(kOnDelay)) << Log();
    }
    // One request, one command.
    if (std::string(GetParam().protocol.sim) == "korvane") {
        EXPECT_EQ(sim->Command("get korvane.upsoff.count"), "ok 1");
        if (road == Road::ClientShutdown) {
            EXPECT_EQ(SimValue("korvane.upsoff.bytes"), "B4 00 00 00 FF FF FF FF");
        }
    }
    if (road == Road::ClientShutdown) {
        // The restart was held off for the client's event only: once the
        // mains return ends that shutdown, the next one (low battery) asks
        // for the restart after UpsOnDelay again.
        ForgetUpsOff();
        sim->Ok("mains off");
        ASSERT_TRUE(WaitLog("  Mains failure: the UPS runs on battery\r\n")) << Log();
        sim->Ok("mains on");
        ASSERT_TRUE(WaitLog("  Mains restored\r\n")) << Log();
        sim->Ok("mains off");
        sim->Ok("battery 5");
        EXPECT_EQ(UpsOffReceived(), Expected(kOnDelay)) << Log();
        if (std::string(GetParam().protocol.sim) == "korvane") {
            EXPECT_EQ(SimValue("korvane.upsoff.bytes"), "B4 00 00 00 10 0E 00 00");
        }
    }
    varrow->Signal(SIGTERM);
    EXPECT_EQ(varrow->Wait(15000), 0);
}

std::vector<UpsOffCase> AllCases() {
    std::vector<UpsOffCase> cases;
    for (const Protocol& protocol : {kKorvane, kMegatec, kPantor}) {
        for (Road road : {Road::ClientShutdown, Road::BatteryTimeOut, Road::LowBattery, Road::ScheduledRestart,
                          Road::ScheduledNoRestart}) {
            cases.push_back({protocol, road});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Roads, UpsOffRoadTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<UpsOffCase>& info) {
                             return std::string(info.param.protocol.name) + RoadName(info.param.road);
                         });

}  // namespace
}  // namespace ondalink::test

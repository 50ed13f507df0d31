// Megatec end to end: pty serial port (types 1 and 3), loopback device
// server (type 1), simulated USB HID device with output and input reports
// (type 3) and with feature reports (type 7).
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Megatec.h"
#include "tests/server/protocols/ProtocolRoadFixture.h"

namespace ondalink::server {
namespace {

using test::ProtocolRoad;

class MegatecRoadTest : public test::ProtocolRoadTest {};

TEST_P(MegatecRoadTest, IdentificationAndStatusPoll) {
    const int32_t type = GetParam().modelType;
    ASSERT_TRUE(Transact({"100"}));
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.MainData.PowerState, "0");
    EXPECT_EQ(ups_.MainData.Fault, "0");
    EXPECT_EQ(ups_.Input.PhaseR.Voltage, "230");
    // Battery voltage is held in tenths of a volt, so 27.4 V reads as 274.
    EXPECT_EQ(ups_.Battery.BatteryVoltage, "274");
    EXPECT_FLOAT_EQ(ups_.MainData.LoadR, 30);
    // Type 1 takes the seventh field of the status reply as a frequency code, where 50 Hz gives 0.
    // Types 3 and 7 take the same field as the temperature.
    if (type == ModelMegatec1) {
        EXPECT_EQ(ups_.Info.Firmware, "2.14");
        EXPECT_EQ(ups_.Output.PhaseR.Frequency, "0");
    } else {
        EXPECT_EQ(ups_.MainData.InternalTemperature, "30");
        EXPECT_EQ(ups_.Hardware.Buzzer, "1");
    }
}

TEST_P(MegatecRoadTest, StatusFollowsTheMainsAndTheBattery) {
    sim_->Ok("mains off");
    ASSERT_TRUE(Transact({"101"}));
    {
        // The inner block releases the lock before the next Transact.
        std::lock_guard lock(serverLock_);
        EXPECT_EQ(ups_.MainData.PowerState, "1");
    }
    // The mains are still off from the step above, so the low battery moves the state from 1 to 2.
    sim_->Ok("battery 10");
    ASSERT_TRUE(Transact({"101"}));
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.MainData.PowerState, "2");
}

TEST_P(MegatecRoadTest, BatteryTestStartsOnMainsAndPauses) {
    // The battery test is refused in power states 1 and 2, so a poll first brings the state to 0.
    ASSERT_TRUE(Transact({"101"}));
    const int64_t slept = pausedMs_;
    ASSERT_TRUE(Transact({"400"}));
    // The fixture's pause total keeps growing, hence the difference. It may exceed the test pause,
    // because type 7 on USB also waits for the feature report.
    EXPECT_GE(pausedMs_ - slept, kMegatecBatteryTestPauseMs);
    EXPECT_NE(sim_->ReceivedBytes().find("T\r"), std::string::npos);
    std::lock_guard lock(serverLock_);
    EXPECT_EQ(ups_.Test.BatteryTestResult, "0");
    EXPECT_EQ(ups_.MainData.PowerState, "0");  // the test shows as b2: the state stays
}

TEST_P(MegatecRoadTest, UpsOffAndOnInMinutes) {
    ASSERT_TRUE(Transact({"2", "180", "3600"}));
    // 180 s gives 3 minutes and 3600 s gives 60, padded to two and four digits.
    EXPECT_EQ(SimValue("shutdown"), "S03R0060");
}

// The first value of a row becomes the test name's suffix, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Roads, MegatecRoadTest,
                         testing::Values(ProtocolRoad{"Type1Serial", "megatec1", "pty", ModelMegatec1, kLinkSerial},
                                         ProtocolRoad{"Type3Serial", "megatec3", "pty", ModelMegatec3, kLinkSerial},
                                         ProtocolRoad{"Type1DeviceServer", "megatec1", "tcp", ModelMegatec1,
                                                      kLinkDeviceServer},
                                         ProtocolRoad{"Type3Usb", "megatec3", "hid", ModelMegatec3, kLinkUsbHid},
                                         ProtocolRoad{"Type7Usb", "megatec7", "hid", ModelMegatec7, kLinkUsbHid}),
                         [](const testing::TestParamInfo<ProtocolRoad>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::server

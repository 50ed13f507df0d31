/*
 * Checks the fixed text tables twice over: by samples, and by rebuilding the module fault texts
 * from the bits in their index. A hardware fault's event code is 17 plus that index, which ties
 * the two tables together.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Constants.h"

namespace ondalink {
namespace {

// The order is the bit order: bit 0 is "Inverter", bit 3 is "Overheat".
const char* const kModules[] = {"Inverter", "P.F.C.", "Booster", "Overheat"};

TEST(ConstantsTest, SpotChecks) {
    // 5 is 1 + 4, so bits 0 and 2.
    EXPECT_EQ(ModuleFaultNames[5], "Inverter & Booster");
    EXPECT_EQ(ModuleFaultNames[16], "Battery charger");
    EXPECT_EQ(ModuleFaultNames[17], "Overheat & Battery charger");
    // 19 - 17 = 2 names bit 1 alone. The ten blanks are the empty first column (1 + 8) and the
    // blank before "P.F.C.".
    EXPECT_EQ(EventCodeText(19), "Hardware Fault:" + std::string(10, ' ') + "P.F.C.");
    EXPECT_EQ(EventCodeText(33), "Hardware Fault: Battery charger");
    EXPECT_EQ(EventCodeText(1), "Odd Turn Off");
    EXPECT_EQ(EventCodeText(39), "Battery Calibration Failed");
    EXPECT_EQ(ServiceDependencyNames[2], "Eventlog");
    EXPECT_EQ(MessagePlaceholders[0], "#COMPUTER#");
    EXPECT_EQ(MessagePlaceholders[6], "#DOWNWARNING#");
}

TEST(ConstantsTest, CodesWithoutTextGiveEmpty) {
    EXPECT_EQ(EventCodeText(0), "");
    // Codes 1 to 39 have a text; 0 and 40 are the nearest ones outside.
    EXPECT_EQ(EventCodeText(40), "");
    EXPECT_EQ(EventCodeText(-1), "");
    EXPECT_EQ(ModuleFaultName(-1), "");
    EXPECT_EQ(ModuleFaultName(18), "");
    EXPECT_EQ(ModuleFaultName(15), "Inverter & P.F.C. & Booster & Overheat");
}

// Indexes 1..15 name the modules of their bits joined by " & ".
TEST(ConstantsTest, ModuleFaultNamesFollowTheModuleBits) {
    EXPECT_EQ(ModuleFaultNames[0], "Unknown or None");
    for (int bits = 1; bits < 16; ++bits) {
        std::string expected;
        for (int m = 0; m < 4; ++m) {
            if (bits & (1 << m)) {
                expected += (expected.empty() ? "" : " & ") + std::string(kModules[m]);
            }
        }
        EXPECT_EQ(ModuleFaultNames[bits], expected) << bits;
    }
}

// Codes 17..32: after "Hardware Fault:" one column per module up to the last
// one named, each a blank and the name or as many blanks as the name is long.
TEST(ConstantsTest, HardwareFaultTextsKeepTheirColumns) {
    EXPECT_EQ(EventCodeText(17), "Hardware Fault: Unknown");
    for (int bits = 1; bits < 16; ++bits) {
        std::string expected = "Hardware Fault:";
        int last = 3;
        // Finds the highest set bit; it ends because bits is at least 1.
        while (!(bits & (1 << last))) {
            --last;
        }
        for (int m = 0; m <= last; ++m) {
            const std::string name = kModules[m];
            expected += " " + ((bits & (1 << m)) ? name : std::string(name.size(), ' '));
        }
        EXPECT_EQ(EventCodeText(17 + bits), expected) << 17 + bits;
    }
}

}  // namespace
}  // namespace ondalink

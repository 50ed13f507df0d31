// The setup dialog's no-load threshold rule without the dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "diag/plugin/setup/FamilySetup.h"

namespace ondalink::plugin {
namespace {

// A typed threshold, the nominal power it is held against, and whether the rule lets it through.
struct NoLoadCase {
    const char* name;
    const char* typed;
    // Empty while the UPS's nominal power is unknown.
    std::optional<int32_t> nominalActivePower;
    bool allowed;
};

class NoLoadThreshold : public testing::TestWithParam<NoLoadCase> {};

TEST_P(NoLoadThreshold, IsAWholeNumberFromZeroUpToTheNominalPower) {
    const NoLoadCase& c = GetParam();
    EXPECT_EQ(NoLoadThresholdAllowed(c.typed, c.nominalActivePower), c.allowed);
}

// Both ends belong to the range: with 1000 W the threshold 1000 passes and 1001 does not. An
// unknown power drops only the upper bound, so 250000 passes but -1 is still refused. A nominal
// power of 0 is a known one and leaves 0 as the only threshold, so 1 is refused.
INSTANTIATE_TEST_SUITE_P(FamilySetup, NoLoadThreshold,
                         testing::Values(NoLoadCase{"Zero", "0", 1000, true},
                                         NoLoadCase{"AtTheNominalPower", "1000", 1000, true},
                                         NoLoadCase{"AboveTheNominalPower", "1001", 1000, false},
                                         NoLoadCase{"AnyNumberWhileThePowerIsUnknown", "250000", std::nullopt, true},
                                         NoLoadCase{"NegativeEvenWhileThePowerIsUnknown", "-1", std::nullopt, false},
                                         NoLoadCase{"NotANumber", "12a", 1000, false},
                                         NoLoadCase{"Decimal", "12.5", 1000, false},
                                         NoLoadCase{"ZeroPower", "1", 0, false}),
                         [](const testing::TestParamInfo<NoLoadCase>& info) { return std::string(info.param.name); });

struct PowerCase {
    const char* name;
    const char* field;
    // Empty when the field holds no usable power, which is not the same as a power of 0.
    std::optional<int32_t> watts;
};

class NominalActivePower : public testing::TestWithParam<PowerCase> {};

TEST_P(NominalActivePower, IsTheIdentificationFieldWhenAWholeNumberFromZero) {
    EXPECT_EQ(NominalActivePowerOf(GetParam().field), GetParam().watts);
}

// 99999999999 does not fit an int32_t, whose largest value is 2147483647, and has to come out as
// empty instead of as a wrapped number. The empty result then means an unknown power to the
// threshold rule above, which sets no upper bound for it.
INSTANTIATE_TEST_SUITE_P(FamilySetup, NominalActivePower,
                         testing::Values(PowerCase{"Watts", "1000", 1000}, PowerCase{"Zero", "0", 0},
                                         PowerCase{"Negative", "-5", std::nullopt},
                                         PowerCase{"Empty", "", std::nullopt}, PowerCase{"Unknown", "&", std::nullopt},
                                         PowerCase{"TooLarge", "99999999999", std::nullopt}),
                         [](const testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::plugin

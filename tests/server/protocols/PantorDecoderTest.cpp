/*
 * Checks how reply payloads, already cut out of their frames, become texts in the UPS data. The
 * helpers assemble a payload byte by byte, Decoder hands it to DecodePantorReply as the answer to
 * a queue item, and the tests then read the fields; the result is 1 for a completed command and 0
 * for a reply that is refused, unknown or too short. Values that are not available appear as "&"
 * or "@". A reply within a walk appends the next command to the queue, so the steps of one walk go
 * through the same Decoder in order.
 */
#include "server/protocols/PantorDecoder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/ModelTypes.h"
#include "tests/server/protocols/DriverHarness.h"

namespace ondalink::server {
namespace {

// A reply payload: CMD, P1..Pn, CHK (the decoder never reads CHK).
std::string Payload(int command, const std::vector<int>& params) {
    // The cast keeps the low eight bits, so 255 becomes the byte 0xFF even where char is signed.
    std::string p(1, static_cast<char>(command));
    for (int v : params) {
        p += static_cast<char>(v);
    }
    // The value does not matter, but the byte still counts in the length of the payload.
    p += '\0';
    return p;
}

// Pads with NULs up to the width and cuts a longer text there, because text fields of a reply have
// a fixed length. The unsigned cast keeps bytes above 127 from turning negative.
std::vector<int> Text(const std::string& text, size_t width) {
    std::vector<int> bytes;
    for (size_t i = 0; i < width; ++i) {
        bytes.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    }
    return bytes;
}

// Lets a reply be written in groups of bytes: Concat({{0, 1}, Words({230})}) gives 0, 1, 230, 0.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Keeps the state and the UPS data from one Decode to the next, so that replies can build on each
// other. A test that needs a clean start makes a new Decoder.
struct Decoder : test::DriverHarness {
    Decoder() : DriverHarness(ModelPantor4) {}
    // Decodes with command under way in the queue (walks append behind it).
    int Decode(const std::string& payload, const std::string& underWay = "1") {
        // The queue is replaced by this one item at each call, so what a step appended has to be
        // checked with Queued() before the next Decode.
        tx.Command.ProtocolCommandQueue = {underWay};
        auto ctx = Context();
        return DecodePantorReply(ctx, state, payload);
    }
    // Skips the command under way at the front, so a Decode must have come first.
    StringList Queued() const { return StringList(Queue().begin() + 1, Queue().end()); }
    PantorState state;
};

// An identification reply: configuration byte, power of one module, modules
// per phase, battery factor, firmware, serial number.
std::vector<int> Identification(int configuration, int vaPerModule, int wPerModule, std::vector<int> modules,
                                int factor = 1, const std::string& serial = "PNT0001234") {
    // Powers go low byte first: 3000 becomes 184, 11. The modules vector must hold three counts,
    // L1 to L3, or the fields behind it shift. The fixed 2 and 5 are the firmware, shown as 2.05,
    // and the serial number fills twelve bytes.
    return Concat({{0, 0, 0, configuration, vaPerModule & 0xFF, vaPerModule >> 8, wPerModule & 0xFF, wPerModule >> 8},
                   modules,
                   {factor, 0, 0, 0, 0, 2, 5, 0},
                   Text(serial, 12)});
}

// The values the decoder writes, in one text, to see whether a reply changed
// anything.
std::string Fingerprint(const TUpsData& u) {
    // Covers a selection of fields, so a change to a field that is not listed goes unnoticed; a
    // newly decoded field has to be added here to be watched. The separator keeps a value that
    // moves from one field to its neighbour from giving the same text.
    std::string f;
    auto add = [&f](const std::string& v) { f += v + "|"; };
    for (const std::string* v : {&u.Info.ModelName,
                                 &u.Info.ModuleCount,
                                 &u.Info.Firmware,
                                 &u.Info.SerialNumber,
                                 &u.MainData.PowerState,
                                 &u.MainData.Fault,
                                 &u.MainData.InternalTemperature,
                                 &u.MainData.ReserveTime,
                                 &u.Battery.BatteryVoltage,
                                 &u.Battery.BatteryCurrent,
                                 &u.Battery.ChargerStatus,
                                 &u.Output.PhaseR.Voltage,
                                 &u.Output.PhaseR.Frequency,
                                 &u.Output.PhaseR.OutputState,
                                 &u.Output.ForcedBypass,
                                 &u.Input.PhaseR.Voltage,
                                 &u.Input.PhaseR.Frequency,
                                 &u.Hardware.Buzzer,
                                 &u.Clock.Year,
                                 &u.Clock.Weekday,
                                 &u.Test.BatteryTestRunning,
                                 &u.Test.BatteryTestResult,
                                 &u.EventResetResult,
                                 &u.AlarmTextTable.Count,
                                 &u.EventTextTable.Count,
                                 &u.ActiveAlarmList.Count,
                                 &u.ModularEventList.Count,
                                 &u.ModularEventList.Selector,
                                 &u.Module.Info.ModuleNumber,
                                 &u.Module.Info.SerialNumber,
                                 &u.Module.MainData.ModuleNumber,
                                 &u.Module.MainData.Inverter,
                                 &u.Module.OutputData.ModuleNumber,
                                 &u.Module.OutputData.PeakCurrent,
                                 &u.Module.InputData.ModuleNumber,
                                 &u.Module.InputData.BypassVoltage,
                                 &u.Module.BatteryData.ModuleNumber,
                                 &u.Module.BatteryData.BatteryCurrent,
                                 &u.Module.HardwareData.ModuleNumber,
                                 &u.Module.HardwareData.FanSpeed,
                                 &u.Module.HistoryData.ModuleNumber,
                                 &u.Module.HistoryData.OutputDcLevel,
                                 &u.Battery.BatteryBoxes,
                                 &u.Battery.Autorestart}) {
        add(*v);
    }
    add(std::to_string(u.MainData.SecondsLeft));
    add(std::to_string(u.MainData.LoadR));
    // The tables enter with their sizes alone: an added or removed entry shows, an altered one
    // does not.
    add(std::to_string(u.ActiveAlarmList.Entries.size()));
    add(std::to_string(u.AlarmTextTable.Entries.size()));
    add(std::to_string(u.EventTextTable.Entries.size()));
    add(std::to_string(u.ModularEventList.List.size()));
    add(std::to_string(u.Info.ModuleList.size()));
    return f;
}

// ---- Conversions -----------------------------------------------------------

TEST(PantorConversions, MarkersAtTheTopOfEachWidth) {
    // The two highest values of a width are markers, the last but one giving "&" and the last "@".
    // The width decides: 65535 is "@" as a word but an ordinary number as a double word. For
    // signed words the markers are at the positive end, 32766 and 32767, and -32768 is a plain
    // value.
    struct Case {
        int64_t value;
        PantorWidth width;
        const char* text;
    };
    const Case cases[] = {
        {253, PantorWidth::kByte, "253"},
        {254, PantorWidth::kByte, "&"},
        {255, PantorWidth::kByte, "@"},
        {65533, PantorWidth::kWord, "65533"},
        {65534, PantorWidth::kWord, "&"},
        {65535, PantorWidth::kWord, "@"},
        {32766, PantorWidth::kSignedWord, "&"},
        {32767, PantorWidth::kSignedWord, "@"},
        {-32768, PantorWidth::kSignedWord, "-32768"},
        {4294967294, PantorWidth::kDWord, "&"},
        {4294967295, PantorWidth::kDWord, "@"},
        {65535, PantorWidth::kDWord, "65535"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvalidMarker(c.value, c.width), c.text) << c.value;
    }
}

TEST(PantorConversions, SmallTextRules) {
    EXPECT_EQ(FlagByte(0), "0");
    EXPECT_EQ(FlagByte(1), "1");
    EXPECT_EQ(FlagByte(2), "&");
    // The flag is set when the whole mask is present: 0x04 has one of the two bits of 0x06 and
    // gives "0".
    EXPECT_EQ(BitFlag(0x06, 0x06), "1");
    EXPECT_EQ(BitFlag(0x04, 0x06), "0");
    EXPECT_EQ(VersionText("2", "5"), "2.05");
    // Parts after the first are padded to two digits. A marker in the third part just drops that
    // part, while one in the first or second makes the whole version unknown.
    EXPECT_EQ(VersionText("1", "23", "4"), "1.23.04");
    EXPECT_EQ(VersionText("1", "2", "&"), "1.02");
    EXPECT_EQ(VersionText("&", "2", "3"), "&");
    EXPECT_EQ(VersionText("1", "&"), "&");
    // The explicit length keeps the NULs in the string, which a plain literal would lose at the
    // first of them. Blanks and NULs around the text are removed, and if nothing is left the
    // result is "&".
    EXPECT_EQ(BytesToText(std::string("  AB 12\0\0", 9)), "AB 12");
    EXPECT_EQ(BytesToText(std::string("\0\0 ", 3)), "&");
    // The bar and the tab inside a text become blanks.
    EXPECT_EQ(BytesToText("a|b\tc"), "a b c");
    // The hexadecimal digits are read as decimal ones, and a leading zero is kept.
    EXPECT_EQ(BcdText(0x59), "59");
    EXPECT_EQ(BcdText(0x07), "07");
    // The nominal value comes first. A marker there gives -1 whatever the actual value is, and a
    // marker in the actual value alone gives -2, so both stay apart from a real load of 0.
    EXPECT_FLOAT_EQ(LoadPercent("&", "5"), -1);
    EXPECT_FLOAT_EQ(LoadPercent("@", "&"), -1);
    EXPECT_FLOAT_EQ(LoadPercent("100", "@"), -2);
    // A nominal power of 0 gives 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(LoadPercent("0", "50"), 0);
    EXPECT_FLOAT_EQ(LoadPercent("2700", "1350"), 50);
}

// Dates are day first. Worked through for 820000000: 9490 full days lead to 25/12/2025, and the
// 64000 seconds left are 17:46:40. The last row needs the full unsigned range: as a signed number
// it would be -1, and here it is a date and not a marker.
TEST(PantorConversions, EventStampsCountFromTheYear2000) {
    struct Case {
        uint32_t seconds;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {0, "01/01/2000", "00:00:00"},          {86399, "01/01/2000", "23:59:59"},
        {86400 * 60, "01/03/2000", "00:00:00"},  // 2000 is a leap year
        {820000000, "25/12/2025", "17:46:40"},  {4294967295u, "07/02/2136", "06:28:15"},
    };
    for (const Case& c : cases) {
        PantorEventTime t = PantorEventDateTime(c.seconds);
        EXPECT_EQ(t.Date, c.date) << c.seconds;
        EXPECT_EQ(t.Time, c.time) << c.seconds;
    }
}

// ---- Refusals, unknown commands and short payloads --------------------------

TEST(PantorDecode, RefusalIsNotDecoded) {
    Decoder d;
    // Two bytes are enough for a buzzer reply, so a refusal taken for data would overwrite this
    // text.
    d.ups.Hardware.Buzzer = "old";
    EXPECT_EQ(d.Decode(Payload(68, {'K', 'o'})), 0);
    EXPECT_EQ(d.Decode(Payload(68, {'K', 'o', 0, 0})), 0);
    EXPECT_EQ(d.ups.Hardware.Buzzer, "old");
    // "KO" or "ko" are ordinary bytes.
    EXPECT_EQ(d.Decode(Payload(68, {'K', 'O'})), 1);
}

// The numbers lie between and around the known commands. Forty parameters rule out that a reply is
// turned down for its length.
TEST(PantorDecode, UnknownCommandsGiveNoResult) {
    Decoder d;
    for (int command : {0, 2, 9, 36, 46, 63, 69, 95, 101, 161, 166, 255}) {
        EXPECT_EQ(d.Decode(Payload(command, std::vector<int>(40, 0))), 0) << command;
    }
}

// Every command needs the bytes it reads: one byte less is a damaged reply
// that changes nothing.
TEST(PantorDecode, ShortPayloadIsDamaged) {
    // The full list holds the fewest parameters with which the command is decoded, so dropping the
    // last one must already make the reply damaged.
    struct Case {
        int command;
        std::vector<int> full;
    };
    const Case cases[] = {
        {1, Identification(0, 3000, 2700, {3, 0, 0})},
        {8, Concat({{0, 2, 0, 0, 0}, std::vector<int>(24, 1)})},
        {32, {0, 0x41, 0, 30}},
        {33, Concat({{0, 0}, std::vector<int>(16, 1)})},
        {34, Concat({{0, 0}, std::vector<int>(12, 1)})},
        {35, std::vector<int>(12, 1)},
        {40, {0, 1, 0, 1, 0, 0x20, 0}},
        {41, Concat({{0, 1, 0}, std::vector<int>(10, 1)})},
        {42, Concat({{0, 1, 0}, std::vector<int>(12, 1)})},
        {43, {0, 1, 0, 1, 0, 1, 0}},
        {44, Concat({{0, 1, 0}, std::vector<int>(7, 1)})},
        {45, Concat({{0, 1, 0}, std::vector<int>(24, 1)})},
        {65, {0x26, 1, 0x15, 9, 0x59, 7, 4}},
        {66, {0, 2, 0, 0, 1, 0, 0, 0}},
        {67, {0, 2, 0, 0, 1, 0, 0, 0}},
        {68, {0, 0}},
        {96, {0, 2, 1, 4, 2, 7}},
        {97, Concat({{0, 0, 0}, Text("Overload", 35)})},
        {98, {0, 0, 0, 0, 1, 0, 0, 0, 5}},
        {99, {0, 1, 0}},
        {100, {0, 0, 128}},
        {162, {0, 1}},
        {163, {0, 0, 1}},
        {164, {0, 1, 0, 1}},
        {165, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Decoder full;
        // With "-1" the identification also puts the power into the model name. Both decoders get
        // it, so that they start from the same data and one fingerprint can serve for both.
        full.ups.Info.ModelModuleCount = "-1";
        EXPECT_EQ(full.Decode(Payload(c.command, c.full)), 1) << c.command;
        Decoder shortened;
        shortened.ups.Info.ModelModuleCount = "-1";
        const std::string before = Fingerprint(shortened.ups);
        std::vector<int> cut(c.full.begin(), c.full.end() - 1);
        EXPECT_EQ(shortened.Decode(Payload(c.command, cut)), 0) << c.command;
        EXPECT_EQ(Fingerprint(shortened.ups), before) << c.command;
        // Guards the check above it: if the full reply left the fingerprint as it was, an
        // unchanged fingerprint after the short one would prove nothing.
        EXPECT_EQ(Fingerprint(full.ups) == before, false) << c.command << " changes nothing at all";
        // A damaged entry of a walk, as for 97 or 98, must not ask for the next one either.
        EXPECT_TRUE(shortened.Queued().empty()) << c.command;
    }
}

// The first payload has no command byte, the second is command 32 without even a checksum and the
// third has no parameters. Each has to be turned down before a byte beyond its end is read.
TEST(PantorDecode, EmptyAndTinyPayloadsAreSafe) {
    Decoder d;
    EXPECT_EQ(d.Decode(std::string()), 0);
    EXPECT_EQ(d.Decode(std::string(1, '\x20')), 0);
    EXPECT_EQ(d.Decode(Payload(32, {})), 0);
    EXPECT_EQ(d.Decode(Payload(96, {0, 200, 1, 2})), 0);  // count beyond the bytes
}

// ---- Identification -----------------------------------------------------------

TEST(PantorIdentification, ConfigurationByteSetsFamilyAndPhases) {
    // The byte gives three texts at once: 5, for example, means family 6, three input phases and
    // output configuration 2. Output texts "1" and "2" both stand for three phases. The values 2
    // and 9 are unknown and leave the three fields as they were.
    struct Case {
        int configuration;
        const char* family;
        const char* input;
        const char* output;
    };
    const Case cases[] = {{0, "3", "0", "0"}, {1, "4", "0", "2"}, {3, "4", "0", "1"},       {4, "5", "1", "0"},
                          {5, "6", "1", "2"}, {7, "6", "1", "1"}, {2, "old", "old", "old"}, {9, "old", "old", "old"}};
    for (const Case& c : cases) {
        Decoder d;
        // For the unknown bytes the output text stays "old", which is not "0" and therefore counts
        // as three phases when the modules are added up.
        d.ups.Info.FamilyCode = d.ups.Input.InputConfiguration = d.ups.Output.OutputConfiguration = "old";
        // Values of phases that the UPS turns out not to have must become "&", or readings from
        // before would remain on show.
        d.ups.Input.PhaseS.Voltage = d.ups.Output.PhaseT.Frequency = "230";
        ASSERT_EQ(d.Decode(Payload(1, Identification(c.configuration, 3000, 2700, {2, 1, 1}))), 1);
        EXPECT_EQ(d.ups.Info.FamilyCode, c.family) << c.configuration;
        EXPECT_EQ(d.ups.Input.InputConfiguration, c.input) << c.configuration;
        EXPECT_EQ(d.ups.Output.OutputConfiguration, c.output) << c.configuration;
        EXPECT_EQ(d.ups.Input.PhaseS.Voltage, std::string(c.input) == "0" ? "&" : "230");
        EXPECT_EQ(d.ups.Output.PhaseT.Frequency, std::string(c.output) == "0" ? "&" : "230");
        // The modules of L2 and L3 count only with three output phases.
        const bool three = std::string(c.output) != "0";
        // With modules 2, 1, 1 three phases give 4 modules and 4 * 3000 = 12000 VA; one phase
        // counts the 2 of L1 and gives 6000 VA.
        EXPECT_EQ(d.ups.Info.ModuleCount, three ? "4" : "2") << c.configuration;
        EXPECT_EQ(d.ups.Info.NominalPowerVA, three ? "12000" : "6000");
        EXPECT_EQ(d.ups.Info.NominalPowerW, three ? "10800" : "5400");
    }
}

TEST(PantorIdentification, IdentityFields) {
    Decoder d;
    // Configuration 0 has one output phase, so the markers in L2 and L3 are shown as such but do
    // not enter the module count of 3. The blanks around the serial number are removed.
    ASSERT_EQ(d.Decode(Payload(1, Identification(0, 3000, 2700, {3, 255, 254}, 2, " AB12 "))), 1);
    EXPECT_EQ(d.ups.Hardware.ModulesL1, "3");
    EXPECT_EQ(d.ups.Hardware.ModulesL2, "@");
    EXPECT_EQ(d.ups.Hardware.ModulesL3, "&");
    EXPECT_EQ(d.ups.Info.ModelModuleCount, "3");
    EXPECT_EQ(d.ups.Info.BatteryVoltageFactor, 2);
    EXPECT_EQ(d.ups.Info.Firmware, "2.05");
    EXPECT_EQ(d.ups.Info.SerialNumber, "AB12");
    // A marker as the power of one module counts as 0.
    ASSERT_EQ(d.Decode(Payload(1, Identification(0, 65535, 65534, {3, 0, 0}))), 1);
    EXPECT_EQ(d.ups.Info.NominalPowerVA, "0");
    EXPECT_EQ(d.ups.Info.NominalPowerW, "0");
}

// The power in the model name: whole kVA from 1000 VA, tens of kVA from
// 100000 VA, nothing below 1000 VA.
TEST(PantorIdentification, ModelNameCarriesThePowerInKva) {
    // Halves are rounded to the even neighbour: 1500 VA and 2500 VA both give 2 kVA, 2 * 52500 =
    // 105000 VA gives 100 kVA and 2 * 57500 = 115000 VA gives 120 kVA. The step is chosen before
    // rounding: 3 * 33333 = 99999 VA is still below 100000, is rounded to whole kVA and comes out
    // as 100.
    struct Case {
        int vaPerModule;
        int modules;
        const char* name;
    };
    const Case cases[] = {
        {999, 1, "Model X"},           {1000, 1, "Model X 1 kVA"},      {1499, 1, "Model X 1 kVA"},
        {1500, 1, "Model X 2 kVA"},    {2500, 1, "Model X 2 kVA"},      {3000, 3, "Model X 9 kVA"},
        {33333, 3, "Model X 100 kVA"}, {50000, 2, "Model X 100 kVA"},   {52500, 2, "Model X 100 kVA"},
        {57500, 2, "Model X 120 kVA"}, {60000, 20, "Model X 1200 kVA"}, {0, 3, "Model X"},
    };
    for (const Case& c : cases) {
        Decoder d;
        d.ups.Info.ModelModuleCount = "-1";
        ASSERT_EQ(d.Decode(Payload(1, Identification(0, c.vaPerModule, 100, {c.modules, 0, 0}))), 1);
        EXPECT_EQ(d.ups.Info.ModelName, c.name) << c.vaPerModule << " x " << c.modules;
        // The UPS told its modules (the module count is no longer "-1"): an
        // identification after a lost link names the power all the same.
        EXPECT_EQ(d.ups.Info.ModelModuleCount, std::to_string(c.modules));
        // The same reply again must not add a second power to the name.
        ASSERT_EQ(d.Decode(Payload(1, Identification(0, c.vaPerModule, 100, {c.modules, 0, 0}))), 1);
        EXPECT_EQ(d.ups.Info.ModelName, c.name);
    }
}

// A model whose module count the model database gives is named as configured.
TEST(PantorIdentification, ModelWithAKnownModuleCountKeepsTheConfiguredName) {
    Decoder d;
    // After one identification a model that began with "-1" holds a count like this one, so the
    // count alone cannot tell the two kinds of model apart later on.
    d.ups.Info.ModelModuleCount = "3";
    ASSERT_EQ(d.Decode(Payload(1, Identification(0, 3000, 2700, {3, 0, 0}))), 1);
    EXPECT_EQ(d.ups.Info.ModelName, "Model X");
    ASSERT_EQ(d.Decode(Payload(1, Identification(0, 3000, 2700, {3, 0, 0}))), 1);
    EXPECT_EQ(d.ups.Info.ModelName, "Model X");
}

// ---- Status, phases, battery ----------------------------------------------------

TEST(PantorStatus, PowerStateAndFaultByFirstMatchingBit) {
    // Bits are tried in a fixed order. In the state byte 0x20 wins over the rest, so 0x7F gives
    // "6", and 0x45 gives "2" because 0x04 goes before 0x01. Without 0x20 and 0x40 the state is
    // "5". In the fault byte 0x04 goes before 0x02, so 0x06 gives "3", and the bits from 0x20 up
    // give "0". The charger depends on 0x80 alone.
    struct Case {
        int state;
        int fault;
        const char* power;
        const char* faultText;
        const char* charger;
    };
    const Case cases[] = {
        {0x41, 0x00, "1", "0", "0"}, {0x00, 0x00, "5", "0", "0"}, {0x60, 0x00, "6", "0", "0"},
        {0x45, 0x01, "2", "1", "0"}, {0x50, 0x06, "4", "3", "0"}, {0x42, 0x02, "3", "2", "0"},
        {0xC0, 0x08, "0", "4", "1"}, {0x40, 0x10, "0", "5", "0"}, {0x7F, 0x20, "6", "0", "0"},
        {0x80, 0xE0, "5", "0", "1"},
    };
    for (const Case& c : cases) {
        Decoder d;
        ASSERT_EQ(d.Decode(Payload(32, {0, c.state, c.fault, 31})), 1);
        EXPECT_EQ(d.ups.MainData.PowerState, c.power) << c.state;
        EXPECT_EQ(d.ups.MainData.Fault, c.faultText) << c.fault;
        EXPECT_EQ(d.ups.Battery.ChargerStatus, c.charger) << c.state;
        EXPECT_EQ(d.ups.MainData.InternalTemperature, "31");
    }
    Decoder d;
    // The temperature is a byte value with the usual markers, so 254 is not a number of degrees.
    ASSERT_EQ(d.Decode(Payload(32, {0, 0x40, 0, 254})), 1);
    EXPECT_EQ(d.ups.MainData.InternalTemperature, "&");
}

// Splits into two bytes, low byte first, as words are laid out in a reply: 3000 becomes 184, 11.
std::vector<int> Words(std::initializer_list<int> words) {
    std::vector<int> bytes;
    for (int w : words) {
        bytes.push_back(w & 0xFF);
        bytes.push_back((w >> 8) & 0xFF);
    }
    return bytes;
}

TEST(PantorPhases, OutputPhaseValuesAndLoad) {
    Decoder d;
    // The second parameter picks the phase, 0 to 2 for R, S and T. The eight words are the nominal
    // active and apparent power, the actual pair, then voltage, current, peak current and
    // frequency.
    ASSERT_EQ(d.Decode(Payload(33, Concat({{0, 1}, Words({2700, 3000, 1350, 1800, 230, 8, 65535, 65534})}))), 1);
    const TUpsOutputPhase& s = d.ups.Output.PhaseS;
    EXPECT_EQ(s.NominalActivePower, "2700");
    EXPECT_EQ(s.NominalApparentPower, "3000");
    EXPECT_EQ(s.ActivePower, "1350");
    EXPECT_EQ(s.ApparentPower, "1800");
    EXPECT_EQ(s.Voltage, "230");
    EXPECT_EQ(s.Current, "8");
    EXPECT_EQ(s.PeakCurrent, "@");
    EXPECT_EQ(s.Frequency, "&");
    EXPECT_FLOAT_EQ(d.ups.MainData.LoadS, 60);  // the larger of 50 % and 60 %
    // The reply for S must leave the other phases alone.
    EXPECT_EQ(d.ups.Output.PhaseR.Voltage, "");

    ASSERT_EQ(d.Decode(Payload(33, Concat({{0, 2}, Words({65534, 65535, 10, 65535, 230, 8, 9, 50})}))), 1);
    // Both nominal powers are markers, so both loads are -1 and so is the larger of them, even
    // though an active power of 10 was reported.
    EXPECT_FLOAT_EQ(d.ups.MainData.LoadT, -1);
    ASSERT_EQ(d.Decode(Payload(33, Concat({{0, 0}, Words({0, 3000, 10, 65534, 230, 8, 9, 50})}))), 1);
    EXPECT_FLOAT_EQ(d.ups.MainData.LoadR, 0);  // max(0 for nominal 0, -2 for actual "&")
    // A phase number beyond T changes nothing but completes the command.
    ASSERT_EQ(d.Decode(Payload(33, Concat({{0, 3}, Words({1, 1, 1, 1, 1, 1, 1, 1})}))), 1);
    EXPECT_EQ(d.ups.Output.PhaseR.Voltage, "230");
}

TEST(PantorPhases, InputPhaseValues) {
    Decoder d;
    // Six words follow the phase number, with the actual powers first. They are passed on as they
    // come: a frequency of 500 stays "500".
    ASSERT_EQ(d.Decode(Payload(34, Concat({{0, 2}, Words({900, 1000, 231, 4, 9, 500})}))), 1);
    const TUpsInputPhase& t = d.ups.Input.PhaseT;
    EXPECT_EQ(t.ActivePower, "900");
    EXPECT_EQ(t.ApparentPower, "1000");
    EXPECT_EQ(t.Voltage, "231");
    EXPECT_EQ(t.Current, "4");
    EXPECT_EQ(t.PeakCurrent, "9");
    EXPECT_EQ(t.Frequency, "500");
}

std::vector<int> BatteryReply(int volts, int current, int capacity, uint32_t seconds, int reserve) {
    // Masking turns a negative current into its 16-bit form, so -5 is sent as 65531. The time
    // takes four bytes, low byte first, and with the leading 0 the reply has the twelve parameters
    // that command 35 needs.
    return Concat({{0},
                   Words({volts, current & 0xFFFF}),
                   {capacity},
                   {static_cast<int>(seconds & 0xFF), static_cast<int>((seconds >> 8) & 0xFF),
                    static_cast<int>((seconds >> 16) & 0xFF), static_cast<int>(seconds >> 24)},
                   Words({reserve})});
}

TEST(PantorBattery, VoltageCurrentChargeAndTimes) {
    // Plain, worked through: 27 * 2 = 54 volts; -5 loses its sign and times 3 boxes is 15; 80 % of
    // 1000 seconds is 800; 300 seconds of reserve are 5 minutes. Minutes are cut, so 299 gives 4,
    // but the time left is rounded with halves to even: 500.5 gives 500 and 1.5 gives 2. In the
    // wrap case 10000 * 4 = 40000 is -25536 as a signed word and is shown as 25536.
    struct Case {
        const char* name;
        int factor;
        const char* boxes;
        std::vector<int> reply;
        const char* volts;
        const char* current;
        float capacity;
        int32_t secondsLeft;
        const char* reserve;
    };
    const Case cases[] = {
        {"Plain", 2, "3", BatteryReply(27, -5, 80, 1000, 300), "54", "15", 80, 800, "5"},
        {"NoFactor", 254, "3", BatteryReply(27, 5, 100, 1000, 299), "&", "15", 100, 1000, "4"},
        {"VoltageMarker", 2, "3", BatteryReply(65535, 32766, 50, 1001, 65534), "@", "&", 50, 500, "&"},
        {"BoxesNotRead", 2, "", BatteryReply(27, 5, 50, 3, 65535), "54", "&", 50, 2, "@"},
        {"CurrentWrapsAsSixteenBits", 1, "4", BatteryReply(27, 10000, 100, 0, 0), "27", "25536", 100, 0, "0"},
        {"HugeTimeIsHeld", 1, "1", BatteryReply(27, 1, 100, 4294967295u, 0), "27", "1", 100,
         std::numeric_limits<int32_t>::max(), "0"},
    };
    for (const Case& c : cases) {
        Decoder d;
        // The factor arrives with the identification, not with this reply, so it has to be known
        // beforehand. A marker such as 254 makes the voltage "&", and an unread box count does the
        // same to the current.
        d.ups.Info.BatteryVoltageFactor = static_cast<uint8_t>(c.factor);
        d.ups.Battery.BatteryBoxes = c.boxes;
        ASSERT_EQ(d.Decode(Payload(35, c.reply)), 1) << c.name;
        EXPECT_EQ(d.ups.Battery.BatteryVoltage, c.volts) << c.name;
        EXPECT_EQ(d.ups.Battery.BatteryCurrent, c.current) << c.name;
        // The charge goes into the setup data and not into the UPS data, unlike the other results
        // of this reply.
        EXPECT_FLOAT_EQ(d.setup.UpsSetup.UpsBatteryCapacity, c.capacity) << c.name;
        EXPECT_EQ(d.ups.MainData.SecondsLeft, c.secondsLeft) << c.name;
        EXPECT_EQ(d.ups.MainData.ReserveTime, c.reserve) << c.name;  // minutes
    }
}

// ---- Power modules ----------------------------------------------------------------

TEST(PantorModules, WorkingModuleIsDecodedAndListedOnce) {
    Decoder d;
    const std::vector<int> info =
        Concat({{0, 4, 0, 1, 0}, Words({3000, 2700, 5}), {1, 2, 3, 4, 5}, Text("  MOD04 ", 13)});
    ASSERT_EQ(d.Decode(Payload(8, info)), 1);
    // The repeated reply must not enter the module a second time; a new scan may meet the same
    // number again.
    ASSERT_EQ(d.Decode(Payload(8, info)), 1);
    const auto& i = d.ups.Module.Info;
    EXPECT_EQ(i.ModuleNumber, "4");
    EXPECT_EQ(i.Status, '0');
    EXPECT_EQ(i.InstalledPhase, "1");
    EXPECT_EQ(i.ApparentPower, "3000");
    EXPECT_EQ(i.ActivePower, "2700");
    EXPECT_EQ(i.ChargerCurrent, "5");
    // Five version bytes serve two fields: 1, 2, 3 form the firmware and 4, 5 the hardware
    // version.
    EXPECT_EQ(i.Firmware, "1.02.03");
    EXPECT_EQ(i.HardwareVersion, "4.05");
    EXPECT_EQ(i.SerialNumber, "MOD04");
    EXPECT_EQ(d.ups.Info.ModuleList, StringList{"4"});
}

TEST(PantorModules, ModuleThatIsNotWorkingHasNoValues) {
    struct Case {
        int status;
        char text;
    };
    // Status 1 and 2 share one text, 4 and 255 have their own, and 7 is not known.
    for (Case c : {Case{1, '1'}, Case{2, '1'}, Case{4, '2'}, Case{255, '3'}, Case{7, 'x'}}) {
        Decoder d;
        // This is the text that the row for 7 expects, so the test also accepts a decoder that
        // leaves the field alone for an unknown status.
        d.ups.Module.OutputData.Status = 'x';
        // A reading taken while the module worked must give way to "&" and not stay on show.
        d.ups.Module.OutputData.Voltage = "230";
        // No values need to follow the status of a module that is not working.
        ASSERT_EQ(d.Decode(Payload(41, {0, 6, c.status})), 1) << c.status;
        EXPECT_EQ(d.ups.Module.OutputData.ModuleNumber, "6");
        EXPECT_EQ(d.ups.Module.OutputData.Status, c.text);
        EXPECT_EQ(d.ups.Module.OutputData.Voltage, "&");
        EXPECT_EQ(d.ups.Module.OutputData.PeakCurrent, "&");
        EXPECT_TRUE(d.ups.Info.ModuleList.empty());
    }
    Decoder d;
    // The same short form has to be accepted for the other module replies, here 8 and 40.
    ASSERT_EQ(d.Decode(Payload(8, {0, 6, 1})), 1);
    EXPECT_EQ(d.ups.Module.Info.Firmware, "&");
    EXPECT_EQ(d.ups.Module.Info.InstalledPhase, "&");
    ASSERT_EQ(d.Decode(Payload(40, {0, 6, 1})), 1);
    EXPECT_EQ(d.ups.Module.MainData.WorkMode, "&");
    EXPECT_EQ(d.ups.Module.MainData.Overload, "&");
}

TEST(PantorModules, PartsOfEachModuleReply) {
    Decoder d;
    ASSERT_EQ(d.Decode(Payload(40, Concat({{0, 1, 0}, Words({0x06, 0x37})}))), 1);
    // A reference, so the checks after the second reply below see the new values.
    const auto& m = d.ups.Module.MainData;
    EXPECT_EQ(m.WorkMode, "3");
    EXPECT_EQ(m.ChargerStatus, "1");
    EXPECT_EQ(m.BatteryCharger, "1");
    EXPECT_EQ(m.Inverter, "1");
    EXPECT_EQ(m.Booster, "1");
    EXPECT_EQ(m.Overheat, "1");
    EXPECT_EQ(m.Overload, "1");
    // BatteryCharger reads "1" here as well, although 0x40 and the 0x37 before share no bit, while
    // Inverter goes back to "0".
    ASSERT_EQ(d.Decode(Payload(40, Concat({{0, 1, 0}, Words({0x03, 0x40})}))), 1);
    EXPECT_EQ(m.WorkMode, "1");
    EXPECT_EQ(m.BatteryCharger, "1");
    EXPECT_EQ(m.Inverter, "0");

    ASSERT_EQ(d.Decode(Payload(42, Concat({{0, 1, 0}, Words({900, 1000, 231, 4, 9, 229})}))), 1);
    EXPECT_EQ(d.ups.Module.InputData.BypassVoltage, "229");
    EXPECT_EQ(d.ups.Module.InputData.Voltage, "231");
    // 0xFFFB is -5 as a signed word and is shown without its sign. Unlike the main battery reply,
    // this current is not multiplied by the number of boxes, which is unset here.
    ASSERT_EQ(d.Decode(Payload(43, Concat({{0, 1, 0}, Words({54, 0xFFFB})}))), 1);
    EXPECT_EQ(d.ups.Module.BatteryData.BatteryVoltage, "54");
    EXPECT_EQ(d.ups.Module.BatteryData.BatteryCurrent, "5");
    // Two bus voltages as words, then three single bytes. The 254 is a marker because the heat
    // sink value is a byte.
    ASSERT_EQ(d.Decode(Payload(44, Concat({{0, 1, 0}, Words({400, 401}), {45, 254, 60}}))), 1);
    EXPECT_EQ(d.ups.Module.HardwareData.NegativeBus, "401");
    EXPECT_EQ(d.ups.Module.HardwareData.BoosterHeatSink, "&");
    EXPECT_EQ(d.ups.Module.HardwareData.FanSpeed, "60");
    // Three times of four bytes come first: 0x10, 0x27, 0, 0 is 0x2710 = 10000, and 0xFFFFFFFE is
    // the double-word marker "&". The six counters behind them are words.
    ASSERT_EQ(
        d.Decode(Payload(
            45,
            Concat({{0, 1, 0}, {0x10, 0x27, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, Words({1, 2, 3, 4, 5, 6})}))),
        1);
    const auto& h = d.ups.Module.HistoryData;
    EXPECT_EQ(h.TotalOperatingTime, "10000");
    EXPECT_EQ(h.BoosterOperatingTime, "&");
    EXPECT_EQ(h.ChargerOperatingTime, "1");
    EXPECT_EQ(h.BypassInterventions, "1");
    EXPECT_EQ(h.BoosterInterventions, "2");
    EXPECT_EQ(h.Overheatings, "3");
    EXPECT_EQ(h.Overloads, "4");
    EXPECT_EQ(h.HvBusRunaway, "5");
    EXPECT_EQ(h.OutputDcLevel, "6");
}

// ---- Parameters -------------------------------------------------------------------

std::vector<int> ParameterReply(int number, int status, uint32_t value) {
    // Number and value are both low byte first: parameter 300 with value 1 becomes 0, 44, 1, 0, 1,
    // 0, 0, 0.
    return {0,
            number & 0xFF,
            number >> 8,
            status,
            static_cast<int>(value & 0xFF),
            static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>((value >> 16) & 0xFF),
            static_cast<int>(value >> 24)};
}

TEST(PantorParameters, EachKindSetsItsField) {
    struct Case {
        int number;
        uint32_t value;
        const char* expected;
        // Gives access to the field a row checks. A plain function pointer is enough because the
        // lambdas below capture nothing.
        std::string& (*field)(TUpsData&);
    };
    auto autorestart = [](TUpsData& u) -> std::string& { return u.Battery.Autorestart; };
    auto frequency = [](TUpsData& u) -> std::string& { return u.Input.NominalFrequency; };
    auto dip = [](TUpsData& u) -> std::string& { return u.Output.DipSpeed; };
    auto reserve = [](TUpsData& u) -> std::string& { return u.MainData.ReserveTime; };
    auto equalizations = [](TUpsData& u) -> std::string& { return u.History.BatteryEqualizations; };
    auto bypass = [](TUpsData& u) -> std::string& { return u.Output.Bypass; };
    // Parameters 2 and 44 are shown inverted, 0 as "1", which matches how the setup requests send
    // them. A value outside the known ones gives "&", for 25 from 4 on. Parameter 29 takes the
    // full number and its double-word marker.
    const Case cases[] = {
        {2, 0, "1", autorestart},
        {2, 1, "0", autorestart},
        {2, 7, "&", autorestart},
        {3, 1, "1", frequency},
        {3, 0, "0", frequency},
        {3, 2, "&", frequency},
        {25, 3, "3", dip},
        {25, 4, "&", dip},
        {29, 5, "5", reserve},
        {29, 4294967294u, "&", reserve},
        {65, 123456, "123456", equalizations},
        {44, 0, "1", bypass},
    };
    for (const Case& c : cases) {
        // Command 66 writes a parameter and 67 reads one; both replies have the same layout and
        // must set the same field.
        for (int command : {66, 67}) {
            Decoder d;
            ASSERT_EQ(d.Decode(Payload(command, ParameterReply(c.number, 0, c.value))), 1);
            EXPECT_EQ(c.field(d.ups), c.expected) << c.number << " = " << c.value;
        }
    }
}

TEST(PantorParameters, StatusWithoutValueAndUnknownNumbers) {
    Decoder d;
    // Status 16 and 128 carry no value: only the header bytes are needed.
    ASSERT_EQ(d.Decode(Payload(67, {0, 29, 0, 16})), 1);
    EXPECT_EQ(d.ups.MainData.ReserveTime, "&");
    ASSERT_EQ(d.Decode(Payload(67, {0, 2, 0, 128})), 1);
    EXPECT_EQ(d.ups.Battery.Autorestart, "&");
    // Status 1 does carry a value, which is decoded as with status 0.
    ASSERT_EQ(d.Decode(Payload(67, ParameterReply(2, 1, 1))), 1);
    EXPECT_EQ(d.ups.Battery.Autorestart, "0");
    const std::string before = Fingerprint(d.ups);
    // An unknown number still completes the command, so the queue can move on to the next item.
    ASSERT_EQ(d.Decode(Payload(67, ParameterReply(300, 0, 1))), 1);
    EXPECT_EQ(Fingerprint(d.ups), before);
}

TEST(PantorParameters, RelayContactsFromBits) {
    Decoder d;
    // 13 = 1 + 4 + 8 sets bits 0, 2 and 3, the same packing as in the request that writes the
    // contacts. Bit 1 is clear, so the second contact is "0".
    ASSERT_EQ(d.Decode(Payload(67, ParameterReply(12, 0, 13))), 1);
    EXPECT_EQ(d.ups.Hardware.RelayMainsBattery, "1");
    EXPECT_EQ(d.ups.Hardware.RelayBatteryReserve, "0");
    EXPECT_EQ(d.ups.Hardware.RelayGeneralAlarm, "1");
    EXPECT_EQ(d.ups.Hardware.RelayOverload, "1");
    // Without a value the contacts are unknown; the 0 that follows must not be read as four open
    // ones.
    ASSERT_EQ(d.Decode(Payload(67, ParameterReply(12, 16, 0))), 1);
    EXPECT_EQ(d.ups.Hardware.RelayMainsBattery, "&");
    EXPECT_EQ(d.ups.Hardware.RelayOverload, "&");
}

// ---- Small replies --------------------------------------------------------------------

TEST(PantorSmallReplies, ClockBuzzerBypassOutputsAndReset) {
    Decoder d;
    // The bytes are binary-coded decimal, so 0x26 reads as 26 and the year has two digits. The
    // weekday is a plain number without a leading zero.
    ASSERT_EQ(d.Decode(Payload(65, {0x26, 0x01, 0x15, 0x09, 0x59, 0x07, 4})), 1);
    EXPECT_EQ(d.ups.Clock.Year, "26");
    EXPECT_EQ(d.ups.Clock.Month, "01");
    EXPECT_EQ(d.ups.Clock.Day, "15");
    EXPECT_EQ(d.ups.Clock.Hour, "09");
    EXPECT_EQ(d.ups.Clock.Minute, "59");
    EXPECT_EQ(d.ups.Clock.Second, "07");
    EXPECT_EQ(d.ups.Clock.Weekday, "4");
    // The buzzer byte is inverted and the bypass byte is not. The second payload swaps 0 and 1 so
    // that one expected text fits both fields.
    for (auto [b, text] : {std::pair{0, "1"}, std::pair{1, "0"}, std::pair{2, "&"}}) {
        ASSERT_EQ(d.Decode(Payload(68, {0, b})), 1);
        EXPECT_EQ(d.ups.Hardware.Buzzer, text);
        ASSERT_EQ(d.Decode(Payload(162, {0, b == 0 ? 1 : b == 1 ? 0 : 7})), 1);
        EXPECT_EQ(d.ups.Output.ForcedBypass, text);
    }
    ASSERT_EQ(d.Decode(Payload(164, {0, 1, 0, 9})), 1);
    EXPECT_EQ(d.ups.Output.PhaseR.OutputState, "1");
    EXPECT_EQ(d.ups.Output.PhaseS.OutputState, "0");
    EXPECT_EQ(d.ups.Output.PhaseT.OutputState, "&");
    // Command 163 reports a single output. R keeps the "1" that the reply to 164 gave it.
    ASSERT_EQ(d.Decode(Payload(163, {0, 2, 1})), 1);
    EXPECT_EQ(d.ups.Output.PhaseT.OutputState, "1");
    EXPECT_EQ(d.ups.Output.PhaseR.OutputState, "1");
    // A state other than 0 and 1 makes the three outputs unknown, not just the one named in the
    // reply.
    ASSERT_EQ(d.Decode(Payload(163, {0, 2, 5})), 1);
    EXPECT_EQ(d.ups.Output.PhaseR.OutputState, "&");
    EXPECT_EQ(d.ups.Output.PhaseS.OutputState, "&");
    EXPECT_EQ(d.ups.Output.PhaseT.OutputState, "&");
    // The result byte is inverted: 0 reports success and is shown as "1".
    ASSERT_EQ(d.Decode(Payload(99, {0, 2, 0})), 1);
    EXPECT_EQ(d.ups.EventResetSelector, "2");
    EXPECT_EQ(d.ups.EventResetResult, "1");
    ASSERT_EQ(d.Decode(Payload(99, {0, 3, 1})), 1);
    EXPECT_EQ(d.ups.EventResetResult, "0");
    // The reply to a switching command carries no parameters and still completes it.
    ASSERT_EQ(d.Decode(Payload(64, {})), 1);
}

TEST(PantorSmallReplies, ActiveAlarms) {
    Decoder d;
    EmptyTable(d.ups.ActiveAlarmList);
    ASSERT_EQ(d.Decode(Payload(96, {0, 0})), 1);
    EXPECT_EQ(d.ups.ActiveAlarmList.Count, "0");
    // The count is followed by pairs of bytes, here 1, 4 and 3, 9. The second byte is kept as a
    // number in the Text field.
    ASSERT_EQ(d.Decode(Payload(96, {0, 2, 1, 4, 3, 9})), 1);
    EXPECT_EQ(d.ups.ActiveAlarmList.Count, "2");
    ASSERT_EQ(d.ups.ActiveAlarmList.Entries.size(), 2u);
    EXPECT_EQ(d.ups.ActiveAlarmList.Entries[1].Code, "3");
    EXPECT_EQ(d.ups.ActiveAlarmList.Entries[1].Text, "9");
}

// ---- Walks --------------------------------------------------------------------------

std::vector<int> TableReply(int index, int status, const std::string& text = "") {
    // The default leaves the text bytes NUL, which the decoder shows as "&".
    return Concat({{0, index, status}, Text(text, 35)});
}

// Status 0 stores the entry, 16 skips it, 64 stores it without a text and 128 ends the table.
// Except for the last, each step queues the next index, so a gap does not stop the walk.
TEST(PantorWalks, TextTableWalk) {
    Decoder d;
    EmptyTable(d.ups.AlarmTextTable);
    ASSERT_EQ(d.Decode(Payload(97, TableReply(0, 0, "  Overload  ")), "97,0"), 1);
    EXPECT_EQ(d.Queued(), StringList{"97,1"});
    ASSERT_EQ(d.Decode(Payload(97, TableReply(1, 16)), "97,1"), 1);
    EXPECT_EQ(d.Queued(), StringList{"97,2"});
    ASSERT_EQ(d.Decode(Payload(97, TableReply(2, 64)), "97,2"), 1);
    EXPECT_EQ(d.Queued(), StringList{"97,3"});
    // The count is written at the end, so it tells a finished table from one still being read.
    EXPECT_EQ(d.ups.AlarmTextTable.Count, "0");
    ASSERT_EQ(d.Decode(Payload(97, {0, 3, 128}), "97,3"), 1);
    EXPECT_TRUE(d.Queued().empty());
    // Four answers came, but the skipped index and the end mark are no entries.
    EXPECT_EQ(d.ups.AlarmTextTable.Count, "2");
    ASSERT_EQ(d.ups.AlarmTextTable.Entries.size(), 2u);
    EXPECT_EQ(d.ups.AlarmTextTable.Entries[0].Code, "0");
    EXPECT_EQ(d.ups.AlarmTextTable.Entries[0].Text, "Overload");
    // The code is the index asked for and not the position in the list, so it stays right behind a
    // gap.
    EXPECT_EQ(d.ups.AlarmTextTable.Entries[1].Code, "2");
    EXPECT_EQ(d.ups.AlarmTextTable.Entries[1].Text, "&");

    // Another status ends the walk without a count.
    ASSERT_EQ(d.Decode(Payload(100, {0, 0, 7}), "100,0"), 1);
    EXPECT_TRUE(d.Queued().empty());
    EXPECT_EQ(d.ups.EventTextTable.Count, "");
}

// A table without entries is a proper result with count 0, not a failed read.
TEST(PantorWalks, TextTableEndingAtOnceHasCountZero) {
    Decoder d;
    EmptyTable(d.ups.EventTextTable);
    ASSERT_EQ(d.Decode(Payload(100, {0, 0, 128}), "100,0"), 1);
    EXPECT_EQ(d.ups.EventTextTable.Count, "0");
    EXPECT_TRUE(d.Queued().empty());
}

TEST(PantorWalks, TextTableWalkCannotRunForEver) {
    Decoder d;
    EmptyTable(d.ups.AlarmTextTable);
    // The index is one byte: entry 255 is the last that can be asked for.
    ASSERT_EQ(d.Decode(Payload(97, TableReply(255, 0, "x")), "97,255"), 1);
    // The next index would be 256, which does not fit the byte, so the table is closed as if the
    // end mark had come.
    EXPECT_TRUE(d.Queued().empty());
    EXPECT_EQ(d.ups.AlarmTextTable.Count, "1");
    // A UPS that answers the same index for ever is cut off.
    Decoder stuck;
    int steps = 0;
    // The 5000 only protects the test itself from an endless loop.
    while (steps < 5000) {
        ++steps;
        // The answer names index 5 while 6 was asked for. The index makes no progress, so the
        // limit at 255 is never reached and the number of steps has to end the walk.
        ASSERT_EQ(stuck.Decode(Payload(97, TableReply(5, 0, "x")), "97,6"), 1);
        if (stuck.Queued().empty()) {
            break;
        }
    }
    EXPECT_EQ(steps, kMaxPantorWalkSteps);
    EXPECT_EQ(stuck.ups.AlarmTextTable.Count, std::to_string(kMaxPantorWalkSteps));
}

// Seconds are sent low byte first and the code is last, nine parameters in all. The status is the
// fourth parameter here, not the third as in the text tables.
std::vector<int> EventReply(int selector, int status, uint32_t seconds, int code) {
    return {0,
            selector,
            0,
            status,
            static_cast<int>(seconds & 0xFF),
            static_cast<int>((seconds >> 8) & 0xFF),
            static_cast<int>((seconds >> 16) & 0xFF),
            static_cast<int>(seconds >> 24),
            code};
}

// The UPS hands out its events in a ring and gives no end mark here, so the walk ends when the
// first entry, with the same time and code, comes round again. The repeat is not stored. The last
// number of the item is 4 for the first read and 1 for those that follow.
TEST(PantorWalks, EventListStopsWhenTheFirstEntryComesBack) {
    Decoder d;
    EmptyTable(d.ups.ModularEventList);
    ASSERT_EQ(d.Decode(Payload(98, EventReply(2, 0, 820000000, 3)), "98,2,4"), 1);
    EXPECT_EQ(d.Queued(), StringList{"98,2,1"});
    // Status 3 carries an entry just as status 0 does, and the walk goes on.
    ASSERT_EQ(d.Decode(Payload(98, EventReply(2, 3, 819990000, 1)), "98,2,1"), 1);
    EXPECT_EQ(d.Queued(), StringList{"98,2,1"});
    ASSERT_EQ(d.Decode(Payload(98, EventReply(2, 0, 820000000, 3)), "98,2,1"), 1);
    EXPECT_TRUE(d.Queued().empty());
    const TPantorEventsList& events = d.ups.ModularEventList;
    EXPECT_EQ(events.Count, "2");
    EXPECT_EQ(events.Selector, "2");
    ASSERT_EQ(events.List.size(), 2u);
    EXPECT_EQ(events.List[0].Date, "25/12/2025");
    EXPECT_EQ(events.List[0].Time, "17:46:40");
    EXPECT_EQ(events.List[0].Code, "3");
    EXPECT_EQ(events.List[1].Code, "1");
}

TEST(PantorWalks, EventListStatusesThatEndTheWalk) {
    struct Case {
        int status;
        const char* count;
        size_t entries;
    };
    // Status 1 and 255 end the walk with an unknown count and keep what was read. Status 2 means
    // an empty list and clears it. An unknown status ends the walk and leaves the count as it was.
    for (Case c : {Case{1, "&", 1}, Case{255, "&", 1}, Case{2, "0", 0}, Case{9, "", 1}}) {
        Decoder d;
        // One entry beforehand shows which statuses clear the list and which keep it.
        d.ups.ModularEventList.List.resize(1);
        ASSERT_EQ(d.Decode(Payload(98, EventReply(0, c.status, 0, 0)), "98,0,1"), 1);
        EXPECT_TRUE(d.Queued().empty()) << c.status;
        EXPECT_EQ(d.ups.ModularEventList.Count, c.count) << c.status;
        EXPECT_EQ(d.ups.ModularEventList.List.size(), c.entries) << c.status;
    }
}

TEST(PantorWalks, EventListThatNeverRepeatsIsBounded) {
    Decoder d;
    EmptyTable(d.ups.ModularEventList);
    for (uint32_t i = 0; i < 5000; ++i) {
        // The time differs in each reply, so the first entry does not come back and the limit on
        // the number of events has to end the walk.
        ASSERT_EQ(d.Decode(Payload(98, EventReply(0, 0, 1000000 - i, 4)), "98,0,1"), 1);
        if (d.Queued().empty()) {
            break;
        }
    }
    EXPECT_EQ(d.ups.ModularEventList.List.size(), kMaxPantorEvents);
    EXPECT_EQ(d.ups.ModularEventList.Count, std::to_string(kMaxPantorEvents));
}

// The second parameter tells whether the test runs and the third is its result. While it runs, the
// result is "&" and the same item is queued again as the next poll.
TEST(PantorWalks, BatteryTest) {
    Decoder d;
    ASSERT_EQ(d.Decode(Payload(165, {0, 1, 0}), "165,1"), 1);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "1");
    EXPECT_EQ(d.ups.Test.BatteryTestResult, "&");
    EXPECT_EQ(d.Queued(), StringList{"165,1"});
    // No longer running and with a result: the walk is over and 40 is kept.
    ASSERT_EQ(d.Decode(Payload(165, {0, 0, 40}), "165,1"), 1);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "0");
    EXPECT_EQ(d.ups.Test.BatteryTestResult, "40");
    EXPECT_TRUE(d.Queued().empty());
    // 2 gives "@", while 255 and the unknown 9 give "&". These end the polling, so a UPS that
    // cannot report its test is not asked for ever.
    ASSERT_EQ(d.Decode(Payload(165, {0, 2, 0}), "165,1"), 1);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "@");
    EXPECT_EQ(d.ups.Test.BatteryTestResult, "&");
    ASSERT_EQ(d.Decode(Payload(165, {0, 255, 0}), "165,1"), 1);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "&");
    ASSERT_EQ(d.Decode(Payload(165, {0, 9, 0}), "165,1"), 1);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "&");
    EXPECT_TRUE(d.Queued().empty());
}

// Not running with result 0 may mean that the test has not begun yet, so the poll is repeated, but
// for a limited number of times.
TEST(PantorWalks, BatteryTestThatNeverStartsIsGivenUp) {
    Decoder d;
    d.ups.Test.BatteryTestRunning = "0";
    int polls = 0;
    while (polls < 1000) {
        ++polls;
        ASSERT_EQ(d.Decode(Payload(165, {0, 0, 0}), "165,0"), 1);
        if (d.Queued().empty()) {
            break;
        }
        // The item under way is repeated unchanged, so 165,0 stays 165,0.
        EXPECT_EQ(d.Queued(), StringList{"165,0"});
    }
    EXPECT_EQ(polls, kMaxPantorTestWaits);
    EXPECT_EQ(d.ups.Test.BatteryTestRunning, "0");
    // After giving up there is no result to show, and the 0 of the replies must not pass for one.
    EXPECT_EQ(d.ups.Test.BatteryTestResult, "&");
}

}  // namespace
}  // namespace ondalink::server

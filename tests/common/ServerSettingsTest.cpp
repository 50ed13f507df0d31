/*
 * Drives the server's settings loader and model loader against an in-memory registry and a
 * temporary installation folder, so nothing on the host is read or changed. A test stores registry
 * values and, where a model is wanted, a scrambled database file, then loads and compares the
 * resulting records. Settings must be loaded before the model: the model name travels from the
 * registry into the setup record, and the model loader looks that name up in the database under
 * the install path. The fixture's setup, UPS and time-out records are shared by repeated model
 * loads within one test, while plain settings tests load into a fresh record.
 */
#include "common/ServerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>

#include "common/DeCrypt.h"
#include "common/ModelDatabase.h"
#include "common/RegUtils.h"
#include "tests/common/ModelLineBuilder.h"
#include "tests/support/TempDir.h"

namespace ondalink {
namespace {

using test::ModelLineBuilder;

// A private registry and installation tree.
class ServerSettingsTest : public testing::Test {
protected:
    // The install path ends in a slash because paths are formed by plain joining, as in
    // installPath_ + "languages/English.lng". It is put straight into setup_, so LoadModel can
    // find the database without a call to LoadServerPaths.
    ServerSettingsTest() : reg_(platform::MakeMemoryRegistry()) {
        installPath_ = dir_.path().string() + "/";
        setup_.InstallPath = installPath_;
    }

    void SetString(std::string_view name, std::string_view value) { WriteRegString(kUpsServerKey, name, value, *reg_); }
    void SetInteger(std::string_view name, int32_t value) { WriteRegInteger(kUpsServerKey, name, value, *reg_); }
    // Starts from a fresh record, so what a test sees comes from the registry or from the loader's
    // defaults, not from an earlier load. It leaves setup_ alone.
    TSetupData Load() {
        TSetupData setup;
        LoadServerSettings(setup, *reg_);
        return setup;
    }
    // Writes bin/upsdb.ups with the lines, scrambled.
    void WriteDatabase(const StringList& lines) {
        // Lines are scrambled one by one and the line ends stay in clear, so a reader can split
        // the file into lines before it unscrambles them.
        std::string content;
        for (const std::string& line : lines) content += ScrambleText(line) + "\r\n";
        test::WriteFile(ModelDatabasePath(installPath_), content);
    }
    // Stores the name, then reloads the settings so that it reaches setup_, where LoadUpsModel
    // takes it from. Skipping the reload would look up the previous name. Other values a test
    // stored earlier, such as UpsLoadPercent, are picked up by the same reload. Returns only the
    // model loader's code.
    int LoadModel(const std::string& modelName) {
        SetString("UpsModelName", modelName);
        LoadServerSettings(setup_, *reg_);
        return LoadUpsModel(setup_, ups_, timeouts_, *reg_);
    }

    test::TempDir dir_;
    std::string installPath_;
    std::unique_ptr<platform::Registry> reg_;
    // Keeps its InstallPath across the settings reloads in LoadModel; the model loader depends on
    // that.
    TSetupData setup_;
    TUpsData ups_;
    TModelReplyTimeouts timeouts_;
};

TEST_F(ServerSettingsTest, MissingKeyGivesEveryDefaultThenNoModel) {
    TSetupData setup;
    // Not what a fresh record holds: the loader must set each field itself.
    setup.UpsSetup.UpsOffDelay = 1;
    setup.UpsSetup.UpsLoadPercent = 5;
    setup.UpsSetup.EventActions = {{"1"}};
    setup.ServerSetup.SrvListenPort = 1;
    setup.ServerSetup.SrvDownEnabled = 0;
    setup.ServerSetup.SrvMonitorPassword = "x";
    setup.DataSeparator = ";";
    setup.DataColumns.AutTime = 0;
    setup.EmailSetup.EmailPort = 1;
    setup.UpsSetup.ProtocolSetup.ModelType = 4;
    LoadServerSettings(setup, *reg_);
    EXPECT_EQ(setup.UpsSetup.UpsModelName, "");
    EXPECT_EQ(setup.UpsSetup.ProtocolSetup.ModelType, 0);
    EXPECT_EQ(setup.UpsSetup.UpsOffDelay, 180);
    EXPECT_EQ(setup.UpsSetup.UpsOnDelay, 60);
    EXPECT_EQ(setup.UpsSetup.UpsRechargeTime, -1);
    EXPECT_EQ(setup.UpsSetup.UpsAutonomyTime, 300);
    // The -1 has a meaning further on: for a model with calibration it leads to state "@", where a
    // load such as 40 leads to "0".
    EXPECT_FLOAT_EQ(setup.UpsSetup.UpsLoadPercent, -1.0f);
    EXPECT_FLOAT_EQ(setup.UpsSetup.UpsBatteryCapacity, 100.0f);
    EXPECT_TRUE(setup.UpsSetup.EventActions.empty());
    EXPECT_EQ(setup.ServerSetup.UpsLinkType, 0);
    EXPECT_EQ(setup.ServerSetup.SrvListenPort, 5769);
    EXPECT_EQ(setup.ServerSetup.SrvPollingUps, 5);
    EXPECT_EQ(setup.ServerSetup.SrvDownEnabled, 1);
    EXPECT_EQ(setup.ServerSetup.SrvDownTime, 180);
    EXPECT_EQ(setup.ServerSetup.UpsFixedTime, 300);
    EXPECT_EQ(setup.ServerSetup.SrvDownWarningTime, 300);
    EXPECT_EQ(setup.ServerSetup.SrvBroadcast, 60);
    EXPECT_EQ(setup.ServerSetup.SrvMonitorPassword, "");
    EXPECT_EQ(setup.ServerSetup.RsAlivePort, 65000);
    EXPECT_EQ(setup.ServerSetup.RsTimeoutConnection, 5);
    EXPECT_EQ(setup.LogEnabled, 1);
    // The largest signed 32-bit number.
    EXPECT_EQ(setup.LogMaxSize, 2147483647);
    EXPECT_EQ(setup.DataRate, 300);
    EXPECT_EQ(setup.DataSeparator, ",");
    EXPECT_EQ(setup.DataColumns.AutTime, 1);
    EXPECT_EQ(setup.EmailSetup.EmailPort, 25);

    // An empty model name has its own code. No database file exists here either, yet the answer is
    // not kErrModelDatabase, which is what a named model gets in that situation.
    EXPECT_EQ(LoadUpsModel(setup, ups_, timeouts_, *reg_), kErrNoUpsModel);
}

// Narrow fields drop the high bits instead of rejecting or limiting the number: 70000 - 65536 =
// 4464 and 258 - 256 = 2. Fields wide enough, such as the 7200 of UpsRechargeTime, keep the whole
// value.
TEST_F(ServerSettingsTest, StoredValuesLandInTheirFieldsKeepingLowBits) {
    SetInteger("SrvListenPort", 70000);  // 16 bits: 4464
    SetInteger("UpsLinkType", 258);      // 8 bits: 2
    SetInteger("UpsOffDelay", 240);
    SetInteger("UpsRechargeTime", 7200);
    SetInteger("SrvDownEnabled", 0);
    SetInteger("UpsSmartAutonomy", 2);  // any non-zero is true
    SetInteger("DataReadVoutPhaseS", 0);
    SetString("UpsDevice", "/dev/ttyUSB0");
    SetString("UpsNetCardAddress", "127.0.0.1");
    SetString("SrvLocation", "Rack 4");
    TSetupData s = Load();
    EXPECT_EQ(s.ServerSetup.SrvListenPort, 4464);
    EXPECT_EQ(s.ServerSetup.UpsLinkType, 2);
    EXPECT_EQ(s.UpsSetup.UpsOffDelay, 240);
    EXPECT_EQ(s.UpsSetup.UpsRechargeTime, 7200);
    EXPECT_EQ(s.ServerSetup.SrvDownEnabled, 0);
    EXPECT_EQ(s.UpsSetup.UpsSmartAutonomy, 1);
    EXPECT_EQ(s.DataColumns.VoutS, 0);
    // Not stored by this test, so it shows the default and proves that clearing the S phase column
    // does not touch its neighbour.
    EXPECT_EQ(s.DataColumns.VoutR, 1);
    EXPECT_EQ(s.ServerSetup.UpsDevice, "/dev/ttyUSB0");
    EXPECT_EQ(s.ServerSetup.UpsNetCardAddress, "127.0.0.1");
    EXPECT_EQ(s.ServerSetup.SrvLocation, "Rack 4");
}

// One stored value per case, read back through a full load. The warning time has a floor of 60: 30
// is raised, 60 and 61 stay. Decimal texts may have blanks around them but must otherwise be a
// finite number with a point, so "12,5" and "nan" fall back to the default rather than to 12 or
// NaN. A separator keeps its first character only, and a stored empty one stays empty, unlike a
// missing one, which gives a comma.
TEST_F(ServerSettingsTest, ClampsAndConversions) {
    struct Case {
        const char* name;
        // Also selects the kind of value written: null means an integer value, anything else, even
        // "", a string value.
        const char* stored;  // string values
        int32_t integer;     // integer values when stored is null
        std::function<void(const TSetupData&)> check;
    } cases[] = {
        {"SrvDownWarningTime", nullptr, 30,
         [](const TSetupData& s) { EXPECT_EQ(s.ServerSetup.SrvDownWarningTime, 60); }},
        {"SrvDownWarningTime", nullptr, 60,
         [](const TSetupData& s) { EXPECT_EQ(s.ServerSetup.SrvDownWarningTime, 60); }},
        {"SrvDownWarningTime", nullptr, 61,
         [](const TSetupData& s) { EXPECT_EQ(s.ServerSetup.SrvDownWarningTime, 61); }},
        {"UpsLoadPercent", "12.5", 0, [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsLoadPercent, 12.5f); }},
        {"UpsLoadPercent", "abc", 0, [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsLoadPercent, -1.0f); }},
        {"UpsLoadPercent", "12,5", 0, [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsLoadPercent, -1.0f); }},
        {"UpsBatteryCapacity", " 87.25 ", 0,
         [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsBatteryCapacity, 87.25f); }},
        {"UpsBatteryCapacity", "nan", 0,
         [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsBatteryCapacity, 100.0f); }},
        {"DataSeparator", ";;", 0, [](const TSetupData& s) { EXPECT_EQ(s.DataSeparator, ";"); }},
        {"DataSeparator", "", 0, [](const TSetupData& s) { EXPECT_EQ(s.DataSeparator, ""); }},
        // A value of the wrong kind reads as its default, without an error.
        {"UpsOffDelay", "99", 0, [](const TSetupData& s) { EXPECT_EQ(s.UpsSetup.UpsOffDelay, 180); }},
        {"UpsDevice", nullptr, 3, [](const TSetupData& s) { EXPECT_EQ(s.ServerSetup.UpsDevice, ""); }},
        {"LogEnabled", "0", 0, [](const TSetupData& s) { EXPECT_EQ(s.LogEnabled, 1); }},
        {"UpsLoadPercent", nullptr, 50, [](const TSetupData& s) { EXPECT_FLOAT_EQ(s.UpsSetup.UpsLoadPercent, -1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + (c.stored ? c.stored : std::to_string(c.integer)));
        // A new registry for each case, since several cases use the same name and a value left
        // from one would reach the next. The Set helpers and Load go through reg_, so they follow
        // the replacement.
        reg_ = platform::MakeMemoryRegistry();
        if (c.stored) {
            SetString(c.name, c.stored);
        } else {
            SetInteger(c.name, c.integer);
        }
        c.check(Load());
    }
}

// The counter is cut to 8 bits, 260 - 256 = 4, so Event0 to Event3 are read. Items are split at
// the bar and trimmed, inner blanks and commas stay, and the closing bar of Event0 adds no empty
// item. A missing Event2 still takes its place as an empty list, which keeps list positions equal
// to the numbers in the value names.
TEST_F(ServerSettingsTest, EventListsCountByTheLowByteOfTheCounter) {
    SetInteger("EventCounter", 260);
    SetString("Event0", "3|$LOG| $POPUP ,x|");
    SetString("Event1", "7");
    SetString("Event4", "9|$LOG");  // beyond the four lists read
    TSetupData s = Load();
    ASSERT_EQ(s.UpsSetup.EventActions.size(), 4u);
    EXPECT_EQ(s.UpsSetup.EventActions[0], (StringList{"3", "$LOG", "$POPUP ,x"}));
    EXPECT_EQ(s.UpsSetup.EventActions[1], (StringList{"7"}));
    EXPECT_TRUE(s.UpsSetup.EventActions[2].empty());
}

// The registry side is scrambled, the record side is clear, so code using the record must not
// unscramble again. The bar in "m0n|tor" separates items in event lists but is an ordinary
// character in a password.
TEST_F(ServerSettingsTest, ScrambledPasswordsAreStoredInClear) {
    SetString("SrvMainPassword", ScrambleText("main pass"));
    SetString("SrvMonitorPassword", ScrambleText("m0n|tor"));
    SetString("EmailPassword", ScrambleText("smtp"));
    TSetupData s = Load();
    EXPECT_EQ(s.ServerSetup.SrvMainPassword, "main pass");
    EXPECT_EQ(s.ServerSetup.SrvMonitorPassword, "m0n|tor");
    EXPECT_EQ(s.EmailSetup.EmailPassword, "smtp");
}

// Every row saves what it loaded: each stored value, read into the record and
// saved into an empty key, is stored there again as it was. Two rounds, so
// that every flag is seen both set and clear.
TEST_F(ServerSettingsTest, EveryRowSavesTheValueItLoaded) {
    const auto rows = ServerSettingRows();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // Shifting by the round turns over the parity used for flags and changes the numbers
            // and texts, so a value left from the first round cannot pass for one of the second.
            const int n = static_cast<int>(i) + round;
            const std::string text(1, static_cast<char>('A' + n));
            const std::string_view name = SettingName(rows[i]);
            // Numbers above a minute (the shortest shutdown warning) and
            // below 256 (the one-byte fields); one-character texts (the data
            // separator).
            const platform::RegValue stored = std::visit(
                [&](const auto& row) {
                    using Row = std::decay_t<decltype(row)>;
                    // Row 0 gets 61 and then 61 + 1 + 100 = 162. The upper bound depends on the
                    // table's length: a number row at index 94 would reach 61 + 95 + 100 = 256 in
                    // the second round and no longer fit a one-byte field.
                    if constexpr (std::is_same_v<Row, NumberSetting>)
                        return platform::RegValue::Dword(61 + n + 100 * round);
                    if constexpr (std::is_same_v<Row, FlagSetting>) return platform::RegValue::Dword(n % 2);
                    // The raw stored texts are compared at the end, so for a scrambled row the
                    // save must produce the same scrambled text again, not merely one that
                    // unscrambles to the same password.
                    if constexpr (std::is_same_v<Row, TextSetting>) {
                        return platform::RegValue::String(row.scrambled ? ScrambleText(text) : text);
                    }
                    // Whole numbers, so the text written back has no fraction or rounding to
                    // differ in. A row kind without a branch in this visitor would make it return
                    // void for that kind, and std::visit, which needs one result type, would not
                    // compile.
                    if constexpr (std::is_same_v<Row, DecimalSetting>)
                        return platform::RegValue::String(std::to_string(n));
                },
                rows[i]);
            reg_->Write(kUpsServerKey, name, stored);
        }
        const std::unique_ptr<platform::Registry> saved = platform::MakeMemoryRegistry();
        // The target starts empty in both rounds, so a row that the save leaves out shows up as a
        // missing value instead of an old one.
        saved->WriteBatch(kUpsServerKey, ServerSettingChanges(Load(), true));
        for (const ServerSettingRow& row : rows) {
            const std::string_view name = SettingName(row);
            EXPECT_EQ(saved->Read(kUpsServerKey, name), reg_->Read(kUpsServerKey, name)) << name << " round " << round;
        }
        // Catches what the loop cannot: a saved name that belongs to no row, or two rows sharing
        // one name, which would leave fewer names than rows.
        EXPECT_EQ(saved->ValueNames(kUpsServerKey).size(), rows.size());
    }
}

// The second argument is the highest list index to search, inclusive. With 4, event 5 is found at
// index 2 and the later list 4 is not reached; with 1 the search ends before index 2 and fails. A
// bound past the end, 99, is held to the lists there are, and -1 searches none.
TEST(FindEventActionsTest, FirstListWhoseNumberMatches) {
    std::vector<StringList> lists = {{"x", "$LOG"}, {}, {"5", "$LOG"}, {"7", "$POPUP"}, {"5", "$EMAIL"}};
    struct Case {
        int highest, event;
        bool found;
        int index;
    } cases[] = {
        {4, 5, true, 2},   {4, 7, true, 3},   {4, -1, true, 0},  // "x" counts as -1
        {1, 5, false, -1}, {4, 6, false, -1}, {99, 7, true, 3}, {-1, 5, false, -1},
    };
    for (const Case& c : cases) {
        // 42 is no expected result, so a miss has to write -1 itself; a function that left the
        // index alone would be noticed.
        int index = 42;
        EXPECT_EQ(FindEventActions(lists, c.highest, c.event, index), c.found) << c.event;
        EXPECT_EQ(index, c.index) << c.event;
    }
}

// The three calls go from nothing stored, to both values stored without the file, to a complete
// setup. The first two give the same code, so a caller cannot tell a missing value from a missing
// language file.
TEST_F(ServerSettingsTest, PathsNeedInstallPathAndAnExistingLanguageFile) {
    TSetupData s;
    EXPECT_EQ(LoadServerPaths(s, *reg_), kErrInvalidSetup);
    WriteRegString(kGlobalsKey, "InstallPath", installPath_, *reg_);
    WriteRegString(kGlobalsKey, "LanguageFile", "English.lng", *reg_);
    EXPECT_EQ(LoadServerPaths(s, *reg_), kErrInvalidSetup);  // no such file yet
    test::WriteFile(dir_.path() / "languages" / "English.lng", "[ERRORS]\r\n");
    // Differs from the default of 5, so the 9 below can only come from the registry.
    SetInteger("SrvPollingUps", 9);
    ASSERT_EQ(LoadServerPaths(s, *reg_), 0);
    EXPECT_EQ(s.InstallPath, installPath_);
    EXPECT_EQ(s.LanguagePath, installPath_ + "languages/English.lng");
    EXPECT_EQ(s.ServerSetup.SrvPollingUps, 9);  // settings loaded too
}

TEST_F(ServerSettingsTest, ModelLoadFillsSettingsRecordAndTimeouts) {
    SetString("UpsLoadPercent", "40");
    SetString("UpsBatteryCapacity", "50");
    SetInteger("UpsAutonomyTime", 600);
    // The wanted model is on the second line, so the loader has to search by name rather than take
    // the first entry.
    WriteDatabase({ModelLineBuilder().Set(kModelName, "Other").Line(), ModelLineBuilder()
                                                                           .Set(kModelName, "Ups A")
                                                                           .Set(kModelFamilyText, "Fam")
                                                                           .Set(kModelPluginLibrary, "Lib.so")
                                                                           .Set(kModelFamilyCode, "35")
                                                                           .Set(kModelProtocolType, "1")
                                                                           .Set(kModelSerialParameters, "9600,7,E,2")
                                                                           .Set(kModelUsbIds, "1637,20833;1,2")
                                                                           .Set(kModelModuleCount, "3")
                                                                           .Set(kModelCalibration, "1")
                                                                           .Set(kModelReplyTimeout, "70")
                                                                           .Set(kModelBatteryTestReplyTimeout, "90")
                                                                           .Line()});
    ASSERT_EQ(LoadModel("Ups A"), 0);
    EXPECT_EQ(setup_.UpsSetup.UpsModelName, "Ups A");
    EXPECT_EQ(setup_.UpsSetup.ProtocolSetup.ModelType, 1);
    EXPECT_EQ(setup_.UpsSetup.ProtocolSetup.SerialParameters, "9600,7,E,2");
    // Pairs are parted by semicolons and the two decimal numbers of a pair by a comma; their order
    // is kept.
    EXPECT_EQ(setup_.UpsSetup.UsbIds, (std::vector<TUsbId>{{1637, 20833}, {1, 2}}));
    EXPECT_EQ(ups_.Info.FamilyName, "Fam");
    EXPECT_EQ(ups_.Info.PluginLibrary, "Lib.so");
    // Only the first character of the stored "35" is kept.
    EXPECT_EQ(ups_.Info.FamilyCode, "3");
    EXPECT_EQ(ups_.Info.ModelModuleCount, "3");
    // The nominal powers are filled because the module count is 3; with a count of -1 they are
    // left as they were.
    EXPECT_EQ(ups_.Info.NominalPowerW, "700");
    EXPECT_EQ(ups_.Info.NominalPowerVA, "1000");
    EXPECT_EQ(ups_.MainData.PowerState, "0");
    EXPECT_EQ(ups_.MainData.PrevFault, "0");
    EXPECT_EQ(ups_.MainData.ReserveTime, "&");
    EXPECT_EQ(ups_.MainData.CalibrationState, "0");
    EXPECT_EQ(ups_.Test.AutonomyTestState, "0");
    // 600 s of stored autonomy times a battery capacity of 50 percent.
    EXPECT_EQ(ups_.MainData.SecondsLeft, 300);  // half of the calibrated 600 s
    // Above 65 s: kept whole, not wrapped to 16 bits.
    EXPECT_EQ(timeouts_.ModelReplyTimeoutMs, 70000u);
    // The database holds seconds and the record milliseconds: 90 becomes 90000, which 16 bits
    // would have turned into 24464.
    EXPECT_EQ(timeouts_.BatteryTestReplyTimeoutMs, 90000u);
}

// Without calibration in the model the state is "&" whatever the load, and "False" counts as a
// boolean just like "0". With calibration, the stored load decides between "0" and "@".
TEST_F(ServerSettingsTest, CalibrationStateFromModelAndLearnedLoad) {
    struct Case {
        const char* calibrationField;
        const char* loadPercent;
        const char* expected;
    } cases[] = {{"1", "40", "0"}, {"1", "-1", "@"}, {"0", "40", "&"}, {"False", "-1", "&"}};
    for (const Case& c : cases) {
        // Replaces the whole database in each pass. The name is not set here, so the line carries
        // the builder's own, "Test 1000", which is the one loaded below.
        WriteDatabase({ModelLineBuilder().Set(kModelCalibration, c.calibrationField).Line()});
        SetString("UpsLoadPercent", c.loadPercent);
        ASSERT_EQ(LoadModel("Test 1000"), 0);
        EXPECT_EQ(ups_.MainData.CalibrationState, c.expected) << c.calibrationField << " " << c.loadPercent;
    }
}

TEST_F(ServerSettingsTest, NotModularModelLeavesNominalPowersUntouched) {
    // Marks set before the load, so that leaving the fields alone can be told from writing them.
    // The module count itself is still copied, as "-1".
    ups_.Info.NominalPowerW = "&";
    ups_.Info.NominalPowerVA = "&";
    WriteDatabase({ModelLineBuilder().Set(kModelModuleCount, "-1").Line()});
    ASSERT_EQ(LoadModel("Test 1000"), 0);
    EXPECT_EQ(ups_.Info.ModelModuleCount, "-1");
    EXPECT_EQ(ups_.Info.NominalPowerW, "&");
    EXPECT_EQ(ups_.Info.NominalPowerVA, "&");
}

TEST_F(ServerSettingsTest, ModelNamesMatchCaseSensitivelyAfterTrimmingFirstLineWins) {
    // Both names are "Ups A" once trimmed, and the different protocol types show which line was
    // taken: 2 means the first. Trimming applies to the database side, while a difference in case
    // alone finds nothing.
    WriteDatabase({ModelLineBuilder().Set(kModelName, " Ups A  ").Set(kModelProtocolType, "2").Line(),
                   ModelLineBuilder().Set(kModelName, "Ups A").Set(kModelProtocolType, "3").Line()});
    ASSERT_EQ(LoadModel("Ups A"), 0);
    EXPECT_EQ(setup_.UpsSetup.ProtocolSetup.ModelType, 2);
    EXPECT_EQ(setup_.UpsSetup.UpsModelName, "Ups A");
    EXPECT_EQ(LoadModel("ups a"), kErrModelDatabase);
}

TEST_F(ServerSettingsTest, UnusableDatabaseOrLineGivesModelError) {
    EXPECT_EQ(LoadModel("Test 1000"), kErrModelDatabase);  // no file
    // One departure from the builder's default line per case; that default line itself loads in
    // other tests. The last line is well formed and merely names another model, so an unknown
    // model and a damaged entry give the same code.
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"38 fields", ModelLineBuilder().Set(kModelLastLoggable, " ").Line()},
        {"type not a number", ModelLineBuilder().Set(kModelProtocolType, "one").Line()},
        {"type empty", ModelLineBuilder().Set(kModelProtocolType, "").Line()},
        {"usb pair half", ModelLineBuilder().Set(kModelUsbIds, "1637").Line()},
        {"time-out not a number", ModelLineBuilder().Set(kModelReplyTimeout, "5s").Line()},
        {"negative time-out", ModelLineBuilder().Set(kModelBatteryTestReplyTimeout, "-30").Line()},
        {"calibration not boolean", ModelLineBuilder().Set(kModelCalibration, "yes").Line()},
        {"other model", ModelLineBuilder().Set(kModelName, "Test 2000").Line()},
    };
    for (const Case& c : cases) {
        WriteDatabase({c.line});
        EXPECT_EQ(LoadModel("Test 1000"), kErrModelDatabase) << c.what;
    }
}

// Every model the installation ships loads through the server's loader.
TEST_F(ServerSettingsTest, EveryShippedModelLoads) {
    TUpsDatabase shipped;
    ASSERT_EQ(LoadModelDatabase(ONDALINK_UPSDB_STAGED, shipped), 0);
    // The bytes are copied unchanged, still scrambled, to the place where LoadUpsModel looks. The
    // load above is used only to learn the names.
    test::WriteFile(ModelDatabasePath(installPath_), test::ReadFile(ONDALINK_UPSDB_STAGED));
    // An empty database would let the loop below pass without testing a single model.
    ASSERT_FALSE(shipped.empty());
    for (const std::string& name : ModelNames(shipped)) {
        EXPECT_EQ(LoadModel(name), 0) << name;
        EXPECT_EQ(setup_.UpsSetup.UpsModelName, name);
        EXPECT_GT(timeouts_.ModelReplyTimeoutMs, 0u) << name;
    }
}

}  // namespace
}  // namespace ondalink

/*
 * Covers how the tray program decides whether to run its server: which parameters count as the
 * debug switch, and what FormCreate does with them on each platform family. The second test takes
 * a TFennwick over a temporary install folder through start, a refused exit and the final close,
 * with its errors recorded.
 */
#include "rs/fennwick/FennwickCore.h"

#include <gtest/gtest.h>

#include "tests/rs/RsTestSupport.h"

namespace ondalink::rs {
namespace {

TEST(FennwickCore, DebugSwitchIsTheFirstParameterInAnyCase) {
    // The whole word has to match, slash included, so DEBUG and /DEBUGX do not count, and neither
    // does the switch in second place.
    struct Case {
        std::vector<std::string> parameters;
        bool debug;
    } cases[] = {
        {{"/DEBUG"}, true}, {{"/debug"}, true},   {{"/Debug", "x"}, true},  {{}, false},
        {{"DEBUG"}, false}, {{"/DEBUGX"}, false}, {{"x", "/DEBUG"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDebugSwitch(c.parameters), c.debug) << ::testing::PrintToString(c.parameters);
    }
}

TEST(FennwickCore, RunsOnTheNtFamilyOnlyWithDebugAndOn9xOnlyAsAServiceProcess) {
    test::RsInstallFolder folder;
    test::WriteRsSettings(folder.Registry(), test::DefaultRsSettings(folder.InstallPath(), {"localhost"}));
    struct Case {
        bool isNt;
        std::vector<std::string> parameters;
        bool runs;
        bool registerError;  // the 9x service registration, which no platform here offers
    } cases[] = {
        {true, {}, false, false},
        {true, {"/debug"}, true, false},
        {false, {"/DEBUG"}, true, false},
        {false, {}, false, true},
    };
    for (const Case& c : cases) {
        test::RecordingActions actions;
        RsServerConfig config;
        config.registry = &folder.Registry();
        config.actions = &actions;
        config.isNt = c.isNt;
        config.listenAddress = "127.0.0.1";
        config.listenPortOverride = 0;
        TFennwick fennwick(config);
        const std::string label = std::to_string(c.isNt) + ::testing::PrintToString(c.parameters);
        EXPECT_EQ(fennwick.FormCreate(c.parameters), c.runs) << label;
        EXPECT_EQ(fennwick.Server().Running(), c.runs) << label;
        // The emptiness test comes first because there is no element 0 to read when nothing was
        // reported. The NT row without the switch does not run either, but must not report this
        // error.
        EXPECT_EQ(!actions.Errors().empty() && actions.Errors()[0].number == kFennwickRegisterError, c.registerError)
            << label;
        if (c.runs) {
            EXPECT_FALSE(fennwick.ConfirmExit()) << "nobody answers the question: the server keeps running";
            EXPECT_TRUE(fennwick.Server().Running());
            // Closing the form stops the server without a question, unlike ConfirmExit above.
            fennwick.FormClose();
            EXPECT_FALSE(fennwick.Server().Running());
        }
    }
}

}  // namespace
}  // namespace ondalink::rs

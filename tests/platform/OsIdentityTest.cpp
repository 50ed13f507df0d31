/*
 * Pins how an os-release text and a kernel release string turn into an OsIdentity, using literal
 * inputs, and then checks the identity and memory size of the machine that runs the tests. The
 * table tests read nothing from the host; the last one needs Linux with more than 16 MiB of
 * memory.
 */
#include "platform/OsIdentity.h"

#include <gtest/gtest.h>

namespace ondalink::platform {
namespace {

// The key has to match from the start of its line, so XPRETTY_NAME does not count as PRETTY_NAME.
// A missing or empty name falls back to "Linux".
TEST(OsIdentityTest, OsReleaseNamePrefersPrettyName) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\n", "Fedora"},
        {"PRETTY_NAME='Single quoted $HOME'\r\n", "Single quoted $HOME"},
        {"PRETTY_NAME=\"Has \\\"quotes\\\" inside\"", "Has \"quotes\" inside"},
        {"XPRETTY_NAME=wrong\nNAME=right", "right"},
        {"", "Linux"},
        {"PRETTY_NAME=\n", "Linux"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsReleaseName(c.text), c.name) << c.text;
    }
}

// Components that are missing or not numeric count as 0, so "5.10" gives 5, 10, 0.
TEST(OsIdentityTest, LinuxCountsAsNtWithKernelNumbers) {
    struct Case {
        const char* kernel;
        uint32_t major, minor, build;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"6.18.44-fc-v2836", 6, 18, 44},
        {"5.10", 5, 10, 0},
        {"garbage", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        OsIdentity id = LinuxIdentity("PRETTY_NAME=\"Debian\"", c.kernel);
        EXPECT_EQ(id.platformId, OsIdentity::kWinNT);
        EXPECT_TRUE(id.IsLinux());
        EXPECT_EQ(id.distribution, "Debian");
        EXPECT_EQ(id.majorVersion, c.major) << c.kernel;
        EXPECT_EQ(id.minorVersion, c.minor) << c.kernel;
        EXPECT_EQ(id.buildNumber, c.build) << c.kernel;
    }
}

TEST(OsIdentityTest, ThisMachineIsLinuxWithMemory) {
    const OsIdentity& id = CurrentOsIdentity();
    EXPECT_TRUE(id.IsLinux());
    EXPECT_EQ(id.platformId, OsIdentity::kWinNT);
    EXPECT_GT(id.majorVersion, 0u);
    EXPECT_GT(PhysicalMemoryBytes(), uint64_t{16} << 20);
}

}  // namespace
}  // namespace ondalink::platform

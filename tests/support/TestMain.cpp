// Shared main of every test binary. Before any test runs it isolates the
// process from the machine (see IsolateFromMachine), so that no test can
// reach the machine's registry, runtime folders, system log or a real
// shutdown, even when a test forgets to set them itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/MachineIsolation.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
    static ondalink::test::TempDir root("ondalink-test");
    ondalink::test::IsolateFromMachine(root.path());
    setenv("TZ", "UTC", 0);
    setenv("ONDALINK_STAGE_DIR", ONDALINK_TEST_STAGE_DIR, 0);
    setenv("ONDALINK_SOURCE_DIR", ONDALINK_TEST_SOURCE_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

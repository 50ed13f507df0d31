/*
 * Checks that the in-memory registry follows the same naming and deletion rules as a registry on
 * disk, with a fresh instance in each test.
 */
#include <gtest/gtest.h>

#include "platform/Registry.h"

namespace ondalink::platform {
namespace {

TEST(MemoryRegistryTest, NamesAreCaseInsensitiveAndCasePreserving) {
    auto reg = MakeMemoryRegistry();
    reg->Write("\\Software\\Korvane\\Ondalink\\Globals", "InstallPath", RegValue::String("/opt/x/"));
    EXPECT_TRUE(reg->KeyExists("software\\KORVANE\\ondalink\\globals"));
    auto v = reg->Read("SOFTWARE\\Korvane\\Ondalink\\Globals\\", "installpath");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, "/opt/x/");
    EXPECT_EQ(reg->ValueNames("Software\\Korvane\\Ondalink\\Globals"), std::vector<std::string>{"InstallPath"});
    EXPECT_EQ(reg->SubKeys("software\\korvane"), std::vector<std::string>{"Ondalink"});
}

TEST(MemoryRegistryTest, DeleteKeyRemovesSubtreeOnly) {
    auto reg = MakeMemoryRegistry();
    reg->Write("A\\B\\C", "x", RegValue::Dword(1));
    reg->Write("A\\BB", "y", RegValue::Dword(2));
    // A\B was never written itself and exists only as the parent of C. The delete has to stop at a
    // path separator, or A\BB would go too because its path starts with the same characters.
    EXPECT_TRUE(reg->DeleteKey("a\\b"));
    EXPECT_FALSE(reg->KeyExists("A\\B\\C"));
    EXPECT_TRUE(reg->KeyExists("A\\BB"));
    EXPECT_FALSE(reg->DeleteKey("A\\B"));
}

}  // namespace
}  // namespace ondalink::platform

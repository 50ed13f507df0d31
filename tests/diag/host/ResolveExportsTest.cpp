// The look-up of the plug-in's eleven exports against a table of symbols:
// all of them give one filled struct; a table without any one of them gives
// nothing and an error that names the missing export.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "diag/pluginapi/ResolveExports.h"

namespace ondalink::pluginapi {
namespace {

// Checks that the export look-up gives either a complete struct or nothing. Each test builds a
// table from names to addresses, wraps it as a look-up function and hands that to ResolveExports,
// which fills the struct or writes an error. The order of this list matters in one place: an empty
// library must be reported by the first name.
const char* const kExports[] = {"GetUpsItemsNumber",
                                "GetToolsItemsNumber",
                                "GetUpsMenuItem",
                                "GetToolsMenuItem",
                                "GetDefaultChildIdx",
                                "IsUpsPasswordRequired",
                                "IsToolsPasswordRequired",
                                "CreateChild",
                                "CreateTool",
                                "MainMsg",
                                "MainTick"};

// A distinct fake address per name; the table never calls them.
std::map<std::string, void*> FullTable() {
    // Static, so the addresses stay valid after the return. One char per name is enough to make
    // each address distinct and not null.
    static char addresses[std::size(kExports)];
    std::map<std::string, void*> table;
    for (std::size_t i = 0; i < std::size(kExports); ++i) table[kExports[i]] = &addresses[i];
    return table;
}

// The lambda holds its own copy of the table, so the look-up stays usable after the caller's table
// is gone. An unknown name gives null, which is how a missing symbol is reported.
SymbolLookup From(const std::map<std::string, void*>& table) {
    return [table](const char* name) -> void* {
        auto it = table.find(name);
        return it == table.end() ? nullptr : it->second;
    };
}

// Since each name has its own address, two fields filled from each other's symbols would fail
// here, which a mere null check would miss.
TEST(ResolveExports, AllElevenFillTheStruct) {
    const std::map<std::string, void*> table = FullTable();
    std::string error;
    const std::optional<PluginExports> exports = ResolveExports(From(table), error);
    ASSERT_TRUE(exports.has_value()) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(reinterpret_cast<void*>(exports->getUpsItemsNumber), table.at("GetUpsItemsNumber"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->getToolsItemsNumber), table.at("GetToolsItemsNumber"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->getUpsMenuItem), table.at("GetUpsMenuItem"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->getToolsMenuItem), table.at("GetToolsMenuItem"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->getDefaultChildIdx), table.at("GetDefaultChildIdx"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->isUpsPasswordRequired), table.at("IsUpsPasswordRequired"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->isToolsPasswordRequired), table.at("IsToolsPasswordRequired"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->createChild), table.at("CreateChild"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->createTool), table.at("CreateTool"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->mainMsg), table.at("MainMsg"));
    EXPECT_EQ(reinterpret_cast<void*>(exports->mainTick), table.at("MainTick"));
}

class MissingExport : public testing::TestWithParam<const char*> {};

// One name is removed per run and the other ten stay, so the exact error text proves that the
// look-up noticed this very export.
TEST_P(MissingExport, RefusesTheLibraryNamingIt) {
    std::map<std::string, void*> table = FullTable();
    table.erase(GetParam());
    std::string error;
    EXPECT_FALSE(ResolveExports(From(table), error).has_value());
    EXPECT_EQ(error, std::string("the plug-in does not export ") + GetParam());
}

// The cases come from the same list that fills the table, so a name added there is tested as
// missing too.
INSTANTIATE_TEST_SUITE_P(EachOfTheEleven, MissingExport, testing::ValuesIn(kExports));

// With every symbol missing, only one name is reported: the search ends at the first failure and
// does not collect the rest.
TEST(ResolveExports, AnEmptyLibraryNamesTheFirstExport) {
    std::string error;
    EXPECT_FALSE(ResolveExports([](const char*) -> void* { return nullptr; }, error).has_value());
    EXPECT_EQ(error, "the plug-in does not export GetUpsItemsNumber");
}

}  // namespace
}  // namespace ondalink::pluginapi

/*
 * Checks which driver class MakeProtocolDriver builds for each protocol type, using a table of
 * types and expected classes. Types outside the known range (one past the last, -1 and 255) must
 * give no driver.
 */
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/Megatec.h"
#include "server/protocols/Pantor.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {
namespace {

enum class Driver { None, Korvane, Megatec, Pantor };

Driver KindOf(const UpsProtocolDriver* driver) {
    if (!driver) return Driver::None;
    if (dynamic_cast<const KorvaneDriver*>(driver)) return Driver::Korvane;
    if (dynamic_cast<const MegatecDriver*>(driver)) return Driver::Megatec;
    if (dynamic_cast<const PantorDriver*>(driver)) return Driver::Pantor;
    // A driver of a class not tested above also counts as None, so a new driver needs its own cast
    // here.
    return Driver::None;
}

TEST(ProtocolFactoryTest, EachProtocolTypeGetsItsDriver) {
    struct Case {
        int32_t type;
        Driver expected;
    } cases[] = {
        {ModelKorvane0, Driver::Korvane},
        {ModelMegatec1, Driver::Megatec},
        {ModelKorvane2, Driver::Korvane},
        {ModelMegatec3, Driver::Megatec},
        {ModelPantor4, Driver::Pantor},
        {ModelKorvane5, Driver::Korvane},
        {ModelKorvane6, Driver::Korvane},
        {ModelMegatec7, Driver::Megatec},
        {kLastModelProtocolType + 1, Driver::None},
        {-1, Driver::None},
        {255, Driver::None},
    };
    for (const Case& c : cases) {
        // The temporary that owns the driver lives until the end of this statement, so the raw
        // pointer stays valid inside KindOf.
        EXPECT_EQ(KindOf(MakeProtocolDriver(c.type).get()), c.expected) << "type " << c.type;
    }
}

}  // namespace
}  // namespace ondalink::server

// The personalities built into the simulator. Each protocol adds its line.
#include <memory>
#include <string>
#include <string_view>

#include "tests/sim/KorvaneSim.h"
#include "tests/sim/MegatecSim.h"
#include "tests/sim/PantorSim.h"
#include "tests/sim/SimProtocol.h"

namespace ondalink::sim {

namespace {

// Sends back every byte it receives: for tests of the links themselves.
class EchoSim final : public SimProtocol {
public:
    std::string Name() const override { return "echo"; }
    std::string OnBytes(std::string_view bytes, SimUpsState&) override { return std::string(bytes); }
};

// Receives and never answers: a UPS that is switched off.
class NullSim final : public SimProtocol {
public:
    std::string Name() const override { return "null"; }
    std::string OnBytes(std::string_view, SimUpsState&) override { return {}; }
};

}  // namespace

std::unique_ptr<SimProtocol> MakeSimProtocol(std::string_view name) {
    if (name == "echo") {
        return std::make_unique<EchoSim>();
    }
    if (name == "null") {
        return std::make_unique<NullSim>();
    }
    if (name == "korvane") {
        return MakeKorvaneSim();
    }
    if (name == "megatec1") {
        return std::make_unique<MegatecSim>(1);
    }
    if (name == "megatec3") {
        return std::make_unique<MegatecSim>(3);
    }
    if (name == "megatec7") {
        return std::make_unique<MegatecSim>(7);
    }
    if (name == "pantor") {
        return std::make_unique<PantorSim>();
    }
    return nullptr;
}

}  // namespace ondalink::sim

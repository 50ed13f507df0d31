#include <memory>

#include "server/protocols/Korvane.h"
#include "server/protocols/Megatec.h"
#include "server/protocols/Pantor.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

std::unique_ptr<UpsProtocolDriver> MakeProtocolDriver(int32_t modelType) {
    switch (modelType) {
        case 0:
        case 2:
        case 5:
        case 6:
            return std::make_unique<KorvaneDriver>();
        case 1:
        case 3:
        case 7:
            return std::make_unique<MegatecDriver>();
        case 4:
            return std::make_unique<PantorDriver>();
        default:
            return nullptr;
    }
}

}  // namespace ondalink::server

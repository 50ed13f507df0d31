/*
 * Maps a model type to a new protocol driver, several types sharing one driver class. The caller
 * owns the result and must cope with nullptr for a type not listed, as UpsManager does by queuing
 * no commands.
 */
#include <memory>

#include "common/ModelTypes.h"
#include "server/protocols/Korvane.h"
#include "server/protocols/Megatec.h"
#include "server/protocols/Pantor.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::server {

std::unique_ptr<UpsProtocolDriver> MakeProtocolDriver(int32_t modelType) {
    switch (modelType) {
        case ModelKorvane0:
        case ModelKorvane2:
        case ModelKorvane5:
        case ModelKorvane6:
            return std::make_unique<KorvaneDriver>();
        case ModelMegatec1:
        case ModelMegatec3:
        case ModelMegatec7:
            return std::make_unique<MegatecDriver>();
        case ModelPantor4:
            return std::make_unique<PantorDriver>();
        default:
            return nullptr;
    }
}

}  // namespace ondalink::server

#include "server/services/ConnectionSlots.h"

namespace ondalink::server {

bool AdmitConnection(const SlotLimits& limits, std::size_t open, std::size_t openFromPeer, bool keptFor) {
    if (open >= limits.Total || openFromPeer >= limits.PerPeer) return false;
    if (open + limits.Kept < limits.Total) return true;
    return keptFor && openFromPeer < limits.KeptPerPeer;
}

}  // namespace ondalink::server

/*
 * Points a child at the mapping library and predicts the address it reports by swapping "127." for
 * "10.".
 */
#include "tests/support/NetworkHosts.h"

namespace ondalink::test {

std::string NetworkHostsEnvironment() {
    return std::string("LD_PRELOAD=") + ONDALINK_TEST_NETMAP_PATH;
}

std::string AsNetworkHost(const std::string& loopbackAddress) {
    if (loopbackAddress == "127.0.0.1" || loopbackAddress.rfind("127.", 0) != 0) return loopbackAddress;
    return "10." + loopbackAddress.substr(4);
}

}  // namespace ondalink::test

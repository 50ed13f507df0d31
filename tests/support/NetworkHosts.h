#pragma once

// Loopback peers that the server under test takes for hosts of a network.
//
// A server started with NetworkHostsEnvironment() in its environment sees a
// peer bound to 127.A.B.C (anything but 127.0.0.1) as 10.A.B.C, and its own
// connections to 10.A.B.C reach 127.A.B.C; every other address outside
// loopback is refused. So a test binds its clients to 127.0.0.2 and up and
// meets the rules for network hosts, while nothing leaves this machine.

#include <string>

namespace ondalink::test {

// "LD_PRELOAD=<path of the mapping library>", for a child's environment.
std::string NetworkHostsEnvironment();

// The address the server reports for a client bound to the loopback address
// given ("127.0.0.7" -> "10.0.0.7"; "127.0.0.1" stays).
std::string AsNetworkHost(const std::string& loopbackAddress);

}  // namespace ondalink::test

#pragma once

// What every menu and screen of the monitor works with: the console, the
// server session, the address the user connected to, and the family sets
// that choose the menus and screen variants.

#include <cstdint>
#include <string>

#include "diag/console/Screen.h"
#include "diag/console/ServerSession.h"

namespace ondalink::console {

// A set of UPS families: bits 0..6 for the family codes 0..6, bit 7 for
// every code above 6 (treated as a single UPS).
using Families = uint8_t;

constexpr Families FamilyBit(uint8_t family) {
    return static_cast<Families>(1u << (family > 6 ? 7 : family));
}
constexpr Families Family(std::initializer_list<uint8_t> codes) {
    Families set = 0;
    for (uint8_t code : codes) set = static_cast<Families>(set | FamilyBit(code));
    return set;
}

inline constexpr Families kAllFamilies = 0xFF;
inline constexpr Families kModular = Family({3, 4, 5, 6});
inline constexpr Families kSingle = static_cast<Families>(~kModular);
inline constexpr Families kNotReduced = static_cast<Families>(kAllFamilies & ~FamilyBit(0));
inline constexpr Families kSingleNotReduced = static_cast<Families>(kSingle & kNotReduced);
inline constexpr Families kThreePhaseOutput = Family({4, 6});
inline constexpr Families kThreePhaseInput = Family({5, 6});
inline constexpr Families kModularSinglePhaseInput = Family({3, 4});
inline constexpr Families kModularSinglePhaseOutput = Family({3, 5});
inline constexpr Families kCalibrationFamilies = Family({1, 2, 7});

constexpr bool InFamilies(Families set, uint8_t family) {
    return (set & FamilyBit(family)) != 0;
}

struct MonitorContext {
    Screen& screen;
    ServerSession& session;
    // The answers of the last connect prompts.
    std::string hostAddress;
    std::string hostPort;
    // This connection has proved the monitor password.
    bool passwordProved = false;

    uint8_t FamilyCode() const { return session.Values().info.familyCode; }
    bool Is(Families set) const { return InFamilies(set, FamilyCode()); }
    // Connected and the server's UPS answers: the submenus stay open.
    bool Online() const { return session.IsConnected() && session.IsUpsPresent(); }
    // `ReadAnswer` of the ENTER prompt after an empty line.
    void WaitForEnter() { screen.ReadAnswer(kEnterPrompt, true); }
};

}  // namespace ondalink::console

/*
 * Holds fixed text tables and two lookups that turn a number into its text. The lookups check the
 * range first and return an empty view outside it, so callers may pass an unchecked number.
 * Position carries the meaning in the two fault tables, so their entries may not be reordered or
 * removed. The hardware-fault part of the event table runs parallel to the module table: module
 * index i belongs to event code 17 + i.
 */
#include "common/Constants.h"

namespace ondalink {

// The header's extern declaration has to come before these definitions. Without it a const object
// at namespace scope is private to its source file, and references from other files would not
// link.
const std::array<std::string_view, 3> ServiceDependencyNames = {
    "lanmanserver",
    "lanmanworkstation",
    "Eventlog",
};

// A list longer than the stated size does not compile, but a shorter one does and leaves empty
// views at the end, so change the number here and in the header together with the list.
const std::array<std::string_view, 7> MessagePlaceholders = {
    "#COMPUTER#", "#LOCATION#", "#UPSNAME#", "#COMMDEVICE#", "#TIMELEFT#", "#LISTENPORT#", "#DOWNWARNING#",
};

// The index is a sum of module bits: 13 = 8 + 4 + 1 gives Inverter & Booster & Overheat. The
// charger is not a fifth bit, since 17 pairs it with Overheat, not with Inverter.
const std::array<std::string_view, 18> ModuleFaultNames = {
    "Unknown or None",                         // 0
    "Inverter",                                // 1
    "P.F.C.",                                  // 2
    "Inverter & P.F.C.",                       // 3
    "Booster",                                 // 4
    "Inverter & Booster",                      // 5
    "P.F.C. & Booster",                        // 6
    "Inverter & P.F.C. & Booster",             // 7
    "Overheat",                                // 8
    "Inverter & Overheat",                     // 9
    "P.F.C. & Overheat",                       // 10
    "Inverter & P.F.C. & Overheat",            // 11
    "Booster & Overheat",                      // 12
    "Inverter & Booster & Overheat",           // 13
    "P.F.C. & Booster & Overheat",             // 14
    "Inverter & P.F.C. & Booster & Overheat",  // 15
    "Battery charger",                         // 16
    "Overheat & Battery charger",              // 17
};

// clang-format off
const std::array<std::string_view, 39> EventCodeTexts = {
    "Odd Turn Off",                                        // 1
    "Memory Error!",                                       // 2
    "Battery Limit",                                       // 3
    "Battery Charger",                                     // 4
    "Overload",                                            // 5
    "Long Overload",                                       // 6
    "Neutral Wrong",                                       // 7
    "Neutral Wrong while running",                         // 8
    "Modules Number",                                      // 9
    "Programmed battery time expired",                     // 10
    "Programmed reserve time expired",                     // 11
    "Earth Fault",                                         // 12
    "Load Waiting",                                        // 13
    "HV Bus Runaway",                                      // 14
    "Output DC Level",                                     // 15
    "Bad Wiring",                                          // 16
    "Hardware Fault: Unknown",                             // 17
    "Hardware Fault: Inverter",                            // 18
    "Hardware Fault:          P.F.C.",                     // 19
    "Hardware Fault: Inverter P.F.C.",                     // 20
    "Hardware Fault:                 Booster",             // 21
    "Hardware Fault: Inverter        Booster",             // 22
    "Hardware Fault:          P.F.C. Booster",             // 23
    "Hardware Fault: Inverter P.F.C. Booster",             // 24
    "Hardware Fault:                         Overheat",    // 25
    "Hardware Fault: Inverter                Overheat",    // 26
    "Hardware Fault:          P.F.C.         Overheat",    // 27
    "Hardware Fault: Inverter P.F.C.         Overheat",    // 28
    "Hardware Fault:                 Booster Overheat",    // 29
    "Hardware Fault: Inverter        Booster Overheat",    // 30
    "Hardware Fault:          P.F.C. Booster Overheat",    // 31
    "Hardware Fault: Inverter P.F.C. Booster Overheat",    // 32
    "Hardware Fault: Battery charger",                     // 33
    "Hardware Fault: Overheat & Battery charger",          // 34
    "Output Plug Removed",                                 // 35
    "Main Input too high",                                 // 36
    "Watchdog Reset",                                      // 37
    "Battery not present or damaged during UPS startup",   // 38
    "Battery Calibration Failed",                          // 39
};
// clang-format on

std::string_view EventCodeText(int code) {
    // Code 0 has to be refused here, because code - 1 would become a huge index after the cast.
    if (code < 1 || code > static_cast<int>(EventCodeTexts.size())) {
        return {};
    }
    // Code 30 reads element 29, the text with Inverter, Booster and Overheat, matching module
    // index 13.
    return EventCodeTexts[static_cast<std::size_t>(code - 1)];
}

std::string_view ModuleFaultName(int index) {
    // Unlike the event codes this index starts at 0 and is used without a shift: 17 is the last
    // with a name.
    if (index < 0 || index >= static_cast<int>(ModuleFaultNames.size())) {
        return {};
    }
    return ModuleFaultNames[static_cast<std::size_t>(index)];
}

}  // namespace ondalink

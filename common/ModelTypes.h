#pragma once

// The protocol type of a UPS model, field 4 of the model database: which
// device protocol the server speaks to it and, within that protocol, which
// variant. The number is what the database and the settings hold, so every
// name keeps it.

#include <cstdint>

namespace ondalink {

enum ModelProtocolType : int32_t {
    // The maker's binary protocol, base command set.
    ModelKorvane0 = 0,
    // Megatec, asking "I" (firmware) at identification; status field 6 is a
    // frequency code; the configuration rounds the UPS-on delay to its step.
    ModelMegatec1 = 1,
    // The maker's protocol with its own output setting commands (44, 45 for
    // 23, 24), the event list read entry by entry, and the UPS's own autonomy.
    ModelKorvane2 = 2,
    // Megatec asking nothing beyond the status, which carries the temperature
    // and the beeper; on a USB link most requests are answered at once from
    // the record.
    ModelMegatec3 = 3,
    // The modular Pantor protocol; the UPS reports its own time left.
    ModelPantor4 = 4,
    // The maker's protocol, base command set with the UPS's own autonomy; 5
    // and 6 are alike.
    ModelKorvane5 = 5,
    ModelKorvane6 = 6,
    // Megatec asking "F" (ratings) at identification; DTR and RTS raised on a
    // serial port, 64-byte feature reports on USB.
    ModelMegatec7 = 7,
};

// Types outside 0 to this one have no driver: every request is answered
// from the record and nothing is written to the UPS.
inline constexpr int32_t kLastModelProtocolType = ModelMegatec7;

// The maker's types whose UPS may report its own autonomy (commands 37, 41).
constexpr bool MayReportOwnAutonomy(int32_t type) {
    return type == ModelKorvane2 || type == ModelKorvane5 || type == ModelKorvane6;
}

}  // namespace ondalink

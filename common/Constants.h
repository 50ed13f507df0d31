#pragma once

// Fixed text tables shared by several programs. These texts are never
// translated: every program shows them exactly as they stand here.

#include <array>
#include <string_view>

namespace ondalink {

// The services the UPS server's service depends on, in this order.
extern const std::array<std::string_view, 3> ServiceDependencyNames;

// Placeholder words of the event messages; the UPS server replaces each by
// its current value.
extern const std::array<std::string_view, 7> MessagePlaceholders;

// Names of the faulty UPS modules. Indexes 0..15 are the module bits
// (1 Inverter, 2 P.F.C., 4 Booster, 8 Overheat); 16 is the battery charger
// alone, 17 the battery charger with overheat.
extern const std::array<std::string_view, 18> ModuleFaultNames;

// Texts of the UPS event codes 1..39 (index = code - 1). The hardware-fault
// texts (codes 17..32 = 17 + module bits) keep their module names in fixed
// columns, so every blank belongs to the text.
extern const std::array<std::string_view, 39> EventCodeTexts;

// The text of a UPS event code; empty for a code outside 1..39 (such codes
// have no text and are not shown).
std::string_view EventCodeText(int code);
// The module fault name at index; empty for an index outside 0..17.
std::string_view ModuleFaultName(int index);

}  // namespace ondalink

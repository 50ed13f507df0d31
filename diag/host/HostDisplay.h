#pragma once

// What the host's panels, labels and menu items show, decided without any
// window: the connection bar, the information panel, the calibration label
// with its blinking, the texts of menu items, the item states the plug-in
// sends, and the names the Save command writes to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"
#include "common/protocol/DiagReplyFields.h"
#include "diag/host/HostTexts.h"

namespace ondalink::host {

// Items of the identity (reply 100 split: item 0 is "100"), by their names
// in the protocol's reply table.
inline constexpr size_t kIdModel = protocol::ReplyItemIndex(protocol::MsgIdentification, "ModelName");
inline constexpr size_t kIdFamily = protocol::ReplyItemIndex(protocol::MsgIdentification, "FamilyName");
inline constexpr size_t kIdModules = protocol::ReplyItemIndex(protocol::MsgIdentification, "ModuleCount");
inline constexpr size_t kIdPowerW = protocol::ReplyItemIndex(protocol::MsgIdentification, "NominalPowerW");
inline constexpr size_t kIdPowerVA = protocol::ReplyItemIndex(protocol::MsgIdentification, "NominalPowerVA");
inline constexpr size_t kIdFirmware = protocol::ReplyItemIndex(protocol::MsgIdentification, "Firmware");
inline constexpr size_t kIdSerial = protocol::ReplyItemIndex(protocol::MsgIdentification, "SerialNumber");
inline constexpr size_t kIdPlugin = protocol::ReplyItemIndex(protocol::MsgIdentification, "PluginLibrary");
inline constexpr size_t kIdFamilyCode = protocol::ReplyItemIndex(protocol::MsgIdentification, "FamilyCode");
inline constexpr size_t kIdLocation = protocol::ReplyItemIndex(protocol::MsgIdentification, "Location");
inline constexpr size_t kIdPassword = protocol::ReplyItemIndex(protocol::MsgIdentification, "PasswordChallenge");
// The code and every field: the challenge is the last one.
inline constexpr size_t kIdentityItems = kIdPassword + 1;

// The three panels of the connection bar.
struct ConnectionPanels {
    std::string conn;
    std::string location;
    std::string ups;
    bool operator==(const ConnectionPanels&) const = default;
};
ConnectionPanels MakeConnectionPanels(const StringList& identity, bool localHost, std::string_view ipAddr,
                                      const HostTexts& texts);

// One value of the information panel with its caption's visibility.
struct InfoValue {
    std::string text;
    bool visible = true;
    bool operator==(const InfoValue&) const = default;
};
struct InfoPanel {
    InfoValue model, family, powerVA, powerW, modules, firmware, serial;
    bool grey = true;  // values grey while nothing is identified
};
InfoPanel MakeInfoPanel(const StringList& identity, const HostTexts& texts);

// The calibration label: its text and whether it blinks red and blue.
class CalibrationLabel {
public:
    enum class Colour { Red, Blue };

    // A reply 101 (field 7) or 401 (field 1).
    void Show(const StringList& reply, const HostTexts& texts);
    // Identity gone: empty, no blinking.
    void Clear();
    // Ends the blinking (the UPS view ended); the text stays.
    void StopBlinking() { blink_ = false; }
    // One tick: red at rest; while blinking, the colour changes when more
    // than 500 ms passed since the last change.
    void Tick(int64_t nowMs);

    const std::string& Text() const { return text_; }
    bool Blinking() const { return blink_; }
    Colour CurrentColour() const { return colour_; }

private:
    std::string text_;
    bool blink_ = false;
    Colour colour_ = Colour::Red;
    int64_t lastToggle_ = 0;
};

// A caption and hint from a language text "caption,hint". Nothing when the
// text is blank; no comma keeps the hint (nullopt); strip removes every "&"
// from the caption.
struct MenuText {
    std::string caption;
    std::optional<std::string> hint;
};
std::optional<MenuText> ApplyMenuText(std::string_view text, bool strip);

// The name Save writes: no extension gets "." + the default extension, a
// name ending in "." gets the extension, any other extension stays.
std::string SaveFileName(std::string_view chosen, std::string_view defaultExtension);

// A file filter of the language file ("Log files (*.log)|*.log;*.LOG|All
// files (*)|*": description and patterns in turn) as a file dialog takes
// it ("Log files (*.log *.LOG);;All files (*)"). A description's own
// parenthesis gives way to the patterns; a last description without
// patterns gets "*".
std::string DialogFilter(std::string_view languageFilter);

// The caption of the server-shutdown command.
std::string ShutdownCaption(std::string_view baseCaption, bool connected, std::string_view serverName);

}  // namespace ondalink::host

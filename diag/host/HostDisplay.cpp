/*
 * Turns split server replies and language texts into the strings and flags that the host's window
 * shows, without touching a widget. The identity list feeds both panel builders through the same
 * checks, so they agree on whether a UPS is there. The calibration label is the one part with
 * state: a reply sets its text and blinking, and later ticks only move the colour. The rest is
 * string work on captions, file names and dialog filters.
 */
#include "diag/host/HostDisplay.h"

#include <algorithm>
#include <cctype>

namespace ondalink::host {

namespace {

// The count must match exactly: an empty, short or overlong reply is not identified. Code behind
// this check indexes the kId items without testing bounds.
bool Identified(const StringList& identity) {
    return identity.size() == kIdentityItems;
}

// A model of "&" means a server that answers but has no UPS. The size check comes first, since it
// guards the index.
bool HasUps(const StringList& identity) {
    return Identified(identity) && Trim(identity[kIdModel]) != "&";
}

}  // namespace

ConnectionPanels MakeConnectionPanels(const StringList& identity, bool localHost, std::string_view ipAddr,
                                      const HostTexts& texts) {
    if (!Identified(identity)) {
        return {texts.Host("NoServerConnected"), texts.Host("NoLocation"), texts.Host("NoUPSConnected")};
    }
    ConnectionPanels panels;
    panels.conn = ExpandText(texts.Host("ConnectedTo"), localHost ? texts.Host("LocalHostName") : std::string(ipAddr));
    const std::string location = Trim(identity[kIdLocation]);
    panels.location = location.empty() ? texts.Host("UnavLocation") : ExpandText(texts.Host("Location"), location);
    panels.ups = HasUps(identity) ? ExpandText(texts.Host("UPSConnectedModel"), identity[kIdModel])
                                  : texts.Host("NoUPSConnected");
    return panels;
}

InfoPanel MakeInfoPanel(const StringList& identity, const HostTexts& texts) {
    InfoPanel panel;
    if (!HasUps(identity)) {
        const std::string notConnected = texts.Host("NotConnected");
        const std::string unknown = texts.Host("Unknown");
        panel.model = {notConnected, true};
        panel.family = {notConnected, true};
        panel.powerVA = panel.powerW = panel.modules = panel.firmware = panel.serial = {unknown, true};
        panel.grey = true;
        return panel;
    }
    // An item of "&" is hidden, not blanked: a power of "&" gives the text "& VA" with visible
    // false, so the view has to honour the flag.
    auto item = [&](int index, std::string_view suffix = {}) {
        const bool shown = Trim(identity[index]) != "&";
        return InfoValue{identity[index] + std::string(suffix), shown};
    };
    panel.model = {identity[kIdModel], true};
    panel.family = {identity[kIdFamily], true};
    panel.powerVA = item(kIdPowerVA, " VA");
    panel.powerW = item(kIdPowerW, " W");
    panel.modules = item(kIdModules);
    panel.firmware = item(kIdFirmware);
    panel.serial = item(kIdSerial);
    // A numeric family code overrides the "&" test for the module count: 2 to 6 show it, 1 or 7
    // hide it. A non-numeric code leaves that test's result.
    if (const std::optional<int32_t> family = TryParseInt32(Trim(identity[kIdFamilyCode]))) {
        panel.modules.visible = *family >= 2 && *family <= 6;
    }
    panel.grey = false;
    return panel;
}

void CalibrationLabel::Show(const StringList& reply, const HostTexts& texts) {
    text_.clear();
    // Stays 0 for an empty reply, another code, or a missing or non-numeric field, so such a reply
    // also ends the blinking.
    int state = 0;
    const int code = reply.empty() ? 0 : TryParseInt32(reply[0]).value_or(0);
    if (code == protocol::MsgAutonomyTest) {
        constexpr size_t kState = protocol::ReplyItemIndex(protocol::MsgAutonomyTest, "State");
        const std::optional<int32_t> n = reply.size() > kState ? TryParseInt32(reply[kState]) : std::nullopt;
        if (n) {
            state = *n;
            if (*n == 0) text_ = texts.Host("UpsCalTest0");
            if (*n == 1 || *n == 2) text_ = texts.Host("UpsCalTest1");
        }
    } else if (code == protocol::MsgMainData) {
        constexpr size_t kCalibration = protocol::ReplyItemIndex(protocol::MsgMainData, "CalibrationState");
        const std::string field = reply.size() > kCalibration ? reply[kCalibration] : std::string();
        if (const std::optional<int32_t> n = TryParseInt32(field)) {
            state = *n;
            const std::string other = texts.Unknown() + " = <" + std::to_string(*n) + ">";
            if (*n == 1) {
                text_ = texts.Host("UpsCalTest1", other);
            } else if (*n != 0) {
                text_ = other;
            }
        } else if (field == "@") {
            text_ = texts.Host("UpsCalTest@", "???");
        }
    }
    blink_ = state == 1 || state == 2;
}

void CalibrationLabel::Clear() {
    text_.clear();
    blink_ = false;
}

void CalibrationLabel::Tick(int64_t nowMs) {
    if (!blink_) {
        colour_ = Colour::Red;
        return;
    }
    // Strictly more than 500: with the last change at 1000, a tick at 1500 keeps the colour and
    // one at 1501 flips it. A late tick flips once, and the next wait counts from that tick.
    if (nowMs - lastToggle_ > 500) {
        colour_ = colour_ == Colour::Red ? Colour::Blue : Colour::Red;
        lastToggle_ = nowMs;
    }
}

std::optional<MenuText> ApplyMenuText(std::string_view text, bool strip) {
    if (Trim(text).empty()) return std::nullopt;
    MenuText result;
    const std::size_t comma = text.find(',');
    // Without a comma, find gives npos and substr takes the whole text. Only the first comma
    // splits: "Open,Open a file, any" has the hint "Open a file, any".
    result.caption = std::string(text.substr(0, comma));
    if (comma != std::string_view::npos) result.hint = std::string(text.substr(comma + 1));
    if (strip) result.caption = StripAmpersands(result.caption);
    return result;
}

std::string SaveFileName(std::string_view chosen, std::string_view defaultExtension) {
    std::string name(chosen);
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot counts only after the last slash, so "/logs.d/run" with "log" becomes
    // "/logs.d/run.log".
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasDot) return name + "." + std::string(defaultExtension);
    if (dot + 1 == name.size()) return name + std::string(defaultExtension);
    return name;
}

std::string DialogFilter(std::string_view languageFilter) {
    StringList parts;
    SplitStringByChar(languageFilter, '|', parts, true);
    std::string filter;
    // Steps over pairs of description and patterns: "Logs (*.log)|*.log;*.LOG" gives "Logs (*.log
    // *.LOG)".
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::string description = parts[i];
        const std::size_t paren = description.find('(');
        if (paren != std::string::npos) description = Trim(description.substr(0, paren));
        std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
        std::replace(patterns.begin(), patterns.end(), ';', ' ');
        if (!filter.empty()) filter += ";;";
        filter += description + " (" + patterns + ")";
    }
    return filter;
}

std::string ShutdownCaption(std::string_view baseCaption, bool connected, std::string_view serverName) {
    if (connected) return std::string(baseCaption) + " <" + std::string(serverName) + ">";
    return std::string(baseCaption) + "...";
}

}  // namespace ondalink::host

/*
 * Turns registry text into keys and values held in memory, and back into text. Parse cuts the text
 * into lines, joins continued ones, reads quoted names with TakeQuoted and data with ParseData;
 * Format goes the other way through FormatName and FormatData, with QuoteRegString as the
 * counterpart of TakeQuoted. Keys and values sit in vectors that keep their order, each with a
 * hash index from folded name to position, so code that adds or removes an entry must update both.
 * Lookups hand out pointers and references into these vectors, which a later insertion or removal
 * can invalidate.
 */
#include "platform/RegFile.h"

#include <algorithm>
#include <optional>

#include "platform/RegistryPath.h"

namespace ondalink::platform {
namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits text into lines at CR LF, LF or a lone CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The views point into text. Empty lines are kept so that index plus one is the line number:
    // "a\n\nb" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one line end; without this step the LF would add an empty line and shift later
        // line numbers.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Reads a quoted string at the start of s; returns it and advances s past the
// closing quote, or nothing when it is not a well-formed quoted string.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash at the very end has nothing to escape. s is still unchanged here, as on each
        // failing return.
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'n':
                out.push_back('\n');
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Reads what follows the '=': a quoted string, dword: with one to eight hex digits, or hex: with
// comma-separated bytes. The prefixes match in lower case only. Other data, such as hex(2):, gives
// nothing, which tells Parse to treat the line as one of another kind.
std::optional<RegValue> ParseData(std::string_view data) {
    data = TrimRight(data);
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data);
        if (!text || !TrimRight(data).empty()) return std::nullopt;
        return RegValue::String(std::move(*text));
    }
    if (data.substr(0, 6) == "dword:") {
        data.remove_prefix(6);
        // Eight digits fill 32 bits exactly, so the shifts below lose nothing: 0000000a becomes
        // 10.
        if (data.empty() || data.size() > 8) return std::nullopt;
        uint32_t v = 0;
        for (char c : data) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        return RegValue::Dword(v);
    }
    if (data.substr(0, 4) == "hex:") {
        data.remove_prefix(4);
        std::vector<uint8_t> bytes;
        // A bare "hex:" is an empty binary value, just as FormatData writes it; the loop below
        // would reject the empty token.
        if (TrimLeft(data).empty()) return RegValue::Binary(std::move(bytes));
        size_t start = 0;
        for (;;) {
            size_t comma = data.find(',', start);
            // For the last token comma is npos, and substr limits the huge count to the end of
            // data. In "01,02," the token after the final comma is empty, so the list is refused.
            std::string_view token = TrimRight(TrimLeft(data.substr(start, comma - start)));
            if (token.empty() || token.size() > 2) return std::nullopt;
            int value = 0;
            for (char c : token) {
                int d = HexDigit(c);
                if (d < 0) return std::nullopt;
                value = value * 16 + d;
            }
            bytes.push_back(static_cast<uint8_t>(value));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return RegValue::Binary(std::move(bytes));
    }
    return std::nullopt;
}

std::string FormatData(const RegValue& v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    switch (v.kind) {
        case RegValue::Kind::String:
            return QuoteRegString(v.text);
        case RegValue::Kind::Dword:
            out = "dword:";
            // Highest digit first, with leading zeros: 10 gives 0000000a.
            for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(v.dword >> shift) & 0xF]);
            return out;
        case RegValue::Kind::Binary:
            out = "hex:";
            for (size_t i = 0; i < v.binary.size(); ++i) {
                if (i) out.push_back(',');
                out.push_back(kHex[v.binary[i] >> 4]);
                out.push_back(kHex[v.binary[i] & 0xF]);
            }
            return out;
    }
    return out;
}

std::string FormatName(std::string_view name) {
    return name.empty() ? "@" : QuoteRegString(name);
}

}  // namespace

std::string QuoteRegString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            // A raw CR or LF would end the line in SplitLines and cut the value in two.
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool RegFile::Parse(std::string_view text, RegFile* out, std::string* error) {
    *out = RegFile();
    if (text.find('\0') != std::string_view::npos) {
        *error = "holds NUL bytes (not a text registry file)";
        return false;
    }
    // The header is compared exactly, so the byte order mark has to go first.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines = SplitLines(text);

    bool sawHeader = false;
    // Points into out->keys_, which AddKey may reallocate; each AddKey call below replaces this
    // pointer, so no stale one is used.
    Key* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t lineNumber = i + 1;
        // Holds the text that line views after a join, so it must outlive the if block below.
        std::string joined;
        // Blanks before a line are an editor's indentation: an indented key
        // line still starts a key, so its values never land in the key above.
        std::string_view line = TrimRight(TrimLeft(lines[i]));
        // Long hex data continues on the next line after a trailing '\'.
        if (!line.empty() && line.back() == '\\' && line.front() != '[') {
            joined.assign(line.substr(0, line.size() - 1));
            while (i + 1 < lines.size()) {
                std::string_view next = TrimRight(TrimLeft(lines[++i]));
                const bool more = !next.empty() && next.back() == '\\';
                joined.append(more ? next.substr(0, next.size() - 1) : next);
                if (!more) break;
            }
            line = joined;
        }
        if (line.empty()) continue;
        if (!sawHeader) {
            if (line != kHeader) {
                *error = "line " + std::to_string(lineNumber) + ": missing header \"" + std::string(kHeader) + "\"";
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            // Cleared before any check, so values under a skipped section are dropped instead of
            // landing in the key above.
            current = nullptr;
            if (line.back() != ']') continue;
            // The line has at least two characters here, since a lone "[" fails the check above.
            std::string_view inner = line.substr(1, line.size() - 2);
            std::string_view root = inner.substr(0, inner.find('\\'));
            if (FoldName(root) != FoldName(kRoot)) continue;  // other roots, "[-...]"
            // What remains starts with a backslash, which AddKey normalizes away, or is empty for
            // the root key itself. A section that appears twice continues the same key.
            inner.remove_prefix(root.size());
            current = &out->AddKey(inner);
            continue;
        }
        if (current == nullptr || (line.front() != '"' && line.front() != '@')) continue;
        std::string_view rest = line;
        std::string name;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            auto quoted = TakeQuoted(rest);
            if (!quoted) continue;
            name = std::move(*quoted);
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=') continue;
        rest = TrimLeft(rest.substr(1));
        if (auto value = ParseData(rest)) {
            SetValue(*current, name, *value);
        } else if (out->otherLineCount_ < kMaxOtherLines) {
            // Drops an earlier value or kept line of this name, so the later line wins and a name
            // is never held in both forms.
            RemoveValue(*current, name);
            current->otherLines.push_back({FoldName(name), std::string(line)});
            ++out->otherLineCount_;
        }
    }
    if (!sawHeader) {
        // An empty file is an empty registry file; anything else needs the header.
        if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
        *error = "missing header \"" + std::string(kHeader) + "\"";
        return false;
    }
    return true;
}

std::string RegFile::Format() const {
    std::string out(kHeader);
    out += "\r\n\r\n";
    for (const Key& key : keys_) {
        out += "[";
        out += kRoot;
        if (!key.path.empty()) out += "\\" + key.path;
        out += "]\r\n";
        // Kept lines follow the values, whatever their place in the text that was read; they
        // already contain their name and '='.
        for (const Value& v : key.values) out += FormatName(v.name) + "=" + FormatData(v.value) + "\r\n";
        for (const OtherLine& l : key.otherLines) out += l.text + "\r\n";
        out += "\r\n";
    }
    return out;
}

const RegFile::Key* RegFile::FindKey(std::string_view path) const {
    auto it = keyIndex_.find(FoldKeyPath(path));
    return it == keyIndex_.end() ? nullptr : &keys_[it->second];
}

RegFile::Key& RegFile::AddKey(std::string_view path) {
    // The size before the push is the index the new key will get: with two keys present, it is 2.
    auto [it, inserted] = keyIndex_.try_emplace(FoldKeyPath(path), keys_.size());
    if (inserted) keys_.push_back(Key{NormalizeKeyPath(path), {}, {}, {}});
    return keys_[it->second];
}

bool RegFile::RemoveKeyTree(std::string_view path) {
    const std::string folded = FoldKeyPath(path);
    // The added backslash keeps "soft" from matching "software". An empty path gives an empty
    // prefix, which matches every key and so clears them all.
    const std::string prefix = folded.empty() ? std::string() : folded + "\\";
    const size_t before = keys_.size();
    std::erase_if(keys_, [&](const Key& k) {
        const std::string f = FoldName(k.path);
        return f == folded || f.rfind(prefix, 0) == 0;
    });
    if (keys_.size() == before) return false;
    // Erasing moved later keys forward, so their stored indexes no longer fit.
    Reindex();
    return true;
}

void RegFile::Reindex() {
    keyIndex_.clear();
    // AddKey stored the paths normalized, so folding alone gives the same index key as
    // FoldKeyPath.
    for (size_t i = 0; i < keys_.size(); ++i) keyIndex_.emplace(FoldName(keys_[i].path), i);
}

const RegFile::Value* RegFile::FindValue(const Key& key, std::string_view name) {
    auto it = key.valueIndex.find(FoldName(name));
    return it == key.valueIndex.end() ? nullptr : &key.values[it->second];
}

void RegFile::SetValue(Key& key, std::string_view name, const RegValue& value) {
    const std::string folded = FoldName(name);
    // A value of a known kind replaces a kept line of the same name; otherwise Format would write
    // both.
    if (!key.otherLines.empty()) {
        std::erase_if(key.otherLines, [&](const OtherLine& l) { return l.foldedName == folded; });
    }
    auto [it, inserted] = key.valueIndex.try_emplace(folded, key.values.size());
    if (inserted) {
        key.values.push_back(Value{std::string(name), value});
    } else {
        key.values[it->second].value = value;
    }
}

bool RegFile::RemoveValue(Key& key, std::string_view name) {
    const std::string folded = FoldName(name);
    bool removed = false;
    if (!key.otherLines.empty()) {
        removed = std::erase_if(key.otherLines, [&](const OtherLine& l) { return l.foldedName == folded; }) != 0;
    }
    auto it = key.valueIndex.find(folded);
    if (it == key.valueIndex.end()) return removed;
    // Uses it before the index is cleared, which invalidates it. Removing entry 1 of three moves
    // entry 2 to 1, hence the rebuild.
    key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(it->second));
    key.valueIndex.clear();
    for (size_t i = 0; i < key.values.size(); ++i) key.valueIndex.emplace(FoldName(key.values[i].name), i);
    return true;
}

}  // namespace ondalink::platform

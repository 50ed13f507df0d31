#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Registry.h"

namespace ondalink::platform {

// The contents of one registry file in the regedit 5.00 text format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Korvane\Ondalink\Globals]
//   "InstallPath"="/opt/ondalink/"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,ff
//   @="the key's default value"
//
// Strings escape '\' and '"' with a backslash, and CR and LF as \r and \n
// (the only addition to the format: a value must stay on its line). Reading
// accepts CR LF, LF or CR line ends, a UTF-8 byte order mark and hex data
// continued on the next line after a trailing '\'.
//
// What is kept and what is skipped when a file is read and written back:
// a value line of another kind (hex(2):..., a malformed string) is kept
// verbatim in its key, hidden from readers, until that value name is written
// or deleted; blanks before a line are ignored; comments, sections of other
// roots, deletion sections ("[-...]") and lines that are not value lines are
// skipped, so they vanish at the next write of that file.
class RegFile {
public:
    struct Value {
        std::string name;  // "" is the key's default value ("@")
        RegValue value;
    };
    struct OtherLine {
        std::string foldedName;
        std::string text;
    };
    struct Key {
        std::string path;  // below HKEY_LOCAL_MACHINE, normalized, case as first written
        std::vector<Value> values;
        std::vector<OtherLine> otherLines;
        // folded value name -> index in values; kept by SetValue/RemoveValue
        std::unordered_map<std::string, size_t> valueIndex;
    };
    // Lines of other kinds kept per file; further ones are skipped.
    static constexpr size_t kMaxOtherLines = 1000;

    static constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

    // Parses a whole file. False and *error (with a line number where it
    // applies) when the text is not a registry file: no header, or NUL bytes.
    static bool Parse(std::string_view text, RegFile* out, std::string* error);
    // The file text, CR LF line ends, keys in their order.
    std::string Format() const;

    const std::vector<Key>& Keys() const { return keys_; }
    const Key* FindKey(std::string_view path) const;
    // The key, appended (without parents: they are implied) when missing.
    Key& AddKey(std::string_view path);
    // Removes the key and every key below it; false when there was none.
    bool RemoveKeyTree(std::string_view path);

    static const Value* FindValue(const Key& key, std::string_view name);
    // Sets a value; an existing value keeps the case of its name.
    static void SetValue(Key& key, std::string_view name, const RegValue& value);
    // Removes a value (also one of another kind); false when there was none.
    static bool RemoveValue(Key& key, std::string_view name);

private:
    void Reindex();

    std::vector<Key> keys_;
    std::unordered_map<std::string, size_t> keyIndex_;  // folded path -> index in keys_
    size_t otherLineCount_ = 0;
};

// The quoted, escaped form of a string: "a\\b" for a\b.
std::string QuoteRegString(std::string_view text);

}  // namespace ondalink::platform

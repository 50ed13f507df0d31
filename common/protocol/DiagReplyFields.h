#pragma once

// The fields of each reply of the diagnostic protocol, in order, in one
// table. The server's reply builders, a client's decoder and its screens
// attach what they do with a field to its place here: (code, field index).
// A reply "<|code|field|...|>" holds the row's Fields in order; a row with
// Items continues with any number of fields of that kind, whose place is
// the index Fields.size().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace ondalink::protocol {

struct ReplyFields {
    int32_t Code = 0;
    std::span<const std::string_view> Fields = {};
    std::string_view Items = {};  // empty: nothing follows Fields
    // The items' place is the index Fields.size().
    bool HasItems() const { return !Items.empty(); }
};

// One place of the table: a field, or the items of a row at Fields.size().
struct ReplyFieldPlace {
    int32_t Code = 0;
    size_t Index = 0;
    bool operator==(const ReplyFieldPlace&) const = default;
};

// The whole table, in code order: every reply a server sends.
std::span<const ReplyFields> ReplyFieldTable();
// The row of code; nullptr for a code the server never replies with.
const ReplyFields* FindReplyFields(int32_t code);

// The places of the table that attached does not claim, in table order: a
// side that must handle every field checks that the list is empty.
std::vector<ReplyFieldPlace> UnattachedReplyFields(const std::function<bool(const ReplyFieldPlace&)>& attached);

}  // namespace ondalink::protocol

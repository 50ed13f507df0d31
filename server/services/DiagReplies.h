#pragma once

// The replies of the diagnostic protocol, built from the UPS data record:
// per code, one reader for each field of the protocol's reply table
// (common/protocol/DiagReplyFields.h) and a writer of the items that follow. A reply is the framed line
// "<|code|field|...|>" (not yet scrambled); "&" marks a value the UPS did
// not report, "@" one that does not apply.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/SetupData.h"
#include "common/UpsData.h"
#include "common/protocol/DiagReplyFields.h"

namespace ondalink::server {

// What a reply is built from. Built and used under the server lock.
struct ReplyContext {
    TUpsData& Ups;  // the tables of 136, 137, 139 and 140 are emptied once sent
    const TSetupData& Setup;
    // The identification of the UPS has completed: reply 100 names the
    // model; before, its first field is "&".
    bool Identified = true;
    // Field 11 of reply 100: the connection's password challenge, or empty.
    std::string_view Challenge;
};

// The framed reply of code: the fields of the code read from the context at
// this moment. value is the single field of 160, 200 to 203 and 309 (a
// transfer line's "i|text" adds the line's own fields), and the state of
// 401 (empty: the record's AutonomyTestState); a 401 of a stop or end
// carries the learned autonomy only when the record's state tells that the
// stop stored a measure ("3"), else "&". A code without fields (500,
// 501, 502 and any unknown one) gives the code alone between the marks.
std::string BuildReply(int32_t code, std::string_view value, ReplyContext& context);

// True when the builder of place's code attaches a reader (or the item
// writer) to that place of the protocol's reply table, with exactly as many
// readers as the row has fields.
bool ReplyBuilderCovers(const protocol::ReplyFieldPlace& place);

// A text as one field of a reply: without "|", which would split it into
// more fields, and without CR, LF and NUL, which would end or cut the line.
// The texts that reply 100 carries (settings, model database, the UPS's own
// identification) all pass through it, so the reply keeps its field count.
std::string ReplyFieldText(std::string_view text);

// The names of the stored texts that reply 100 carries (the settings
// SrvLocation and UpsModelName, the model database's FamilyName,
// PluginLibrary and FamilyCode) that hold one of the characters
// ReplyFieldText leaves out, so that the start can log each one once.
std::vector<std::string_view> StoredReplyTextsToClean(const TSetupData& setup, const TUpsData& ups);

// The reply of a code whose single field is value (the transfers, the
// upload, the server shutdown, the password proof): "<|code|value|>".
std::string BuildValueReply(int32_t code, std::string_view value);

// A percentage as a whole number of tenths, rounded to one decimal with
// halves to even: 45.67 gives "457", 100 gives "1000".
std::string TenthsText(double percent);
// TenthsText, with the load markers -1 as "&" and -2 as "@".
std::string LoadTenthsText(float load);
// A decimal text rounded to the nearest whole number (halves to even);
// any other text unchanged: "1234.5" gives "1234", "&" stays "&".
std::string RoundedWholeText(std::string_view text);

}  // namespace ondalink::server

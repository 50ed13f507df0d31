/*
 * Checks how request lines of the diagnostic protocol are parsed, built and routed. Literal lines
 * go through ParseDiagRequest first; then the catalogue itself is walked, with PassingField making
 * a value for each field check and Line framing the values, so the specs are tested against their
 * own declarations. CheckRequestLine covers the opposite direction, and what it builds must parse
 * again. The last tests take specs from the same catalogue and compare their route, which also
 * depends on setup and live UPS data, and their privilege mark. Each test builds its own data, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include "common/ModelTypes.h"
#include "common/protocol/DiagRequests.h"

namespace ondalink::protocol {
namespace {

// One raw line and whether the parser takes it. Only acceptance is recorded here; the parsed code
// and fields are compared in ParsedRequestCarriesCodeAndFields.
struct LineCase {
    const char* line;
    bool valid;
};

// Uses EXPECT and prints the line, so a failing row is named and the rows after it still run.
void ExpectLines(std::initializer_list<LineCase> cases) {
    for (const LineCase& c : cases) {
        EXPECT_EQ(ParseDiagRequest(c.line).has_value(), c.valid) << c.line;
    }
}

// These rows fail or pass on the frame, the code and the number of fields. "<|101||>" shows that
// splitting keeps empty items: it holds the code and one empty field, while 101 takes none.
TEST(DiagRequestTest, FramingAndCodeAreCheckedBeforeTheFields) {
    ExpectLines({
        {"<|101|>", true},    {"<| 101 |>", true},  // items are trimmed, as every peer splits them
        {"<|101|1|>", false},                       // one field too many
        {"<|101||>", false},                        // an empty field is a field
        {"101", false},       {"<|101>", false},
        {"<x|101|>", false},  // text glued to the frame marks
        {"<|101|x>", false},  {"<|>", false},
        {"<||>", false},      {"<|abc|>", false},
        {"<|99|>", false},    {"<|114|>", false},
        {"<|160|>", false},                        // the proof needs its field
        {"<|403|>", false},   {"<|500|>", false},  // the server's own messages are no requests
        {"<|502|>", false},   {"<|99999999999|>", false},
        {"", false},
    });
}

// Most groups pair a value on a bound with the one just past it, such as selector 3 and 4, or a
// minimum charge of 100 and 101. For 203 the largest signed 64-bit number passes and the next one
// overflows. A calendar step of 308 must have exactly seven comma-separated items, so a trailing
// comma makes an eighth, empty one and is refused; unlike the items between the bars, those inside
// a step are not trimmed.
TEST(DiagRequestTest, FieldChecksOfTheCatalogue) {
    ExpectLines({
        // 139 and 313: list selector 0..3
        {"<|139|0|>", true},
        {"<|139|3|>", true},
        {"<|139|4|>", false},
        {"<|139|>", false},
        {"<|313|-1|>", false},
        // 150..155: any module number
        {"<|150|7|>", true},
        {"<|155|-3|>", true},
        {"<|151|x|>", false},
        // 203: a 64-bit byte count (its bounds are the upload's matter)
        {"<|203|0|>", true},
        {"<|203|-5|>", true},
        {"<|203|9223372036854775807|>", true},
        {"<|203|9223372036854775808|>", false},
        {"<|203|12a|>", false},
        // 300: stabiliser level 1..3 or "&", four flags or "&"
        {"<|300|2|0|1|&|1|>", true},
        {"<|300|&|&|&|&|&|>", true},
        {"<|300|4|0|1|0|1|>", false},
        {"<|300|2|0|1|2|1|>", false},
        // 301: dip speed is the only field without "&"
        {"<|301|230|0|1|0|2|0|1|100|>", true},
        {"<|301|&|&|&|&|3|&|&|&|>", true},
        {"<|301|230|0|1|0|&|0|1|100|>", false},
        {"<|301|230|2|1|0|2|0|1|100|>", false},
        // 302
        {"<|302|10|5|0|1|0|0|1|>", true},
        {"<|302|10|5|0|1|0|0|>", false},
        // 303 flag, 306 flag or "&"
        {"<|303|1|>", true},
        {"<|303|&|>", false},
        {"<|306|&|>", true},
        // 307: month 13 and weekday 7 refused; the year has no bound
        {"<|307|2026|3|9|10|0|0|1|>", true},
        {"<|307|-5|3|9|10|0|0|1|>", true},
        {"<|307|2026|13|9|10|0|0|1|>", false},
        {"<|307|2026|3|9|10|0|0|7|>", false},
        {"<|307|2026|3|9|24|0|0|1|>", false},
        {"<|307|2026|3|0|10|0|0|1|>", false},
        // 308: the enable flag alone is an empty calendar; steps of seven items
        {"<|308|1|>", true},
        {"<|308|0|1,*,*,*,6,30,1|2,12,31,6,23,59,4|>", true},
        {"<|308|1|1,*,*,*,6,30|>", false},
        {"<|308|1|1,*,*,*,6,30,1,|>", false},
        {"<|308|1|1,*,*,*,6,30,5|>", false},
        {"<|308|1|1,13,*,*,6,30,1|>", false},
        {"<|308|1|1,*,*,7,6,30,1|>", false},
        {"<|308|1|1,*,*,*,6,60,1|>", false},
        {"<|308|1|x,*,*,*,6,30,1|>", false},
        {"<|308|1|1, *,*,*,6,30,1|>", false},
        {"<|308|2|>", false},
        // 311: voltage 0 or more, dip speed 1..3
        {"<|311|0|1|1|3|0|0|0|0|>", true},
        {"<|311|-1|1|1|3|0|0|0|0|>", false},
        {"<|311|230|1|1|4|0|0|0|0|>", false},
        // 312: minimum charge 0..100
        {"<|312|5|1|0|1|100|>", true},
        {"<|312|5|1|0|1|101|>", false},
        {"<|314|0|1|0|1|>", true},
        {"<|315|0|1|1|>", true},
        {"<|315|0|1|&|>", false},
        // 401: "1" start or "0" stop, nothing else
        {"<|401|1|>", true},
        {"<|401|0|>", true},
        {"<|401|2|>", false},
        {"<|401|>", false},
        {"<|160|0123abcd|>", true},
    });
}

// A field that passes check, and one that does not.
std::string PassingField(const FieldCheck& check) {
    // A new FieldKind needs a case here, otherwise the empty string at the end is used as its
    // passing field.
    switch (check.Kind) {
        case FieldKind::Int:
            // The lower bound is itself an allowed value, so it serves as the sample: a check for
            // 1..3 gives "1". Without a lower bound 0 is used, which relies on no catalogue entry
            // having an upper bound below 0.
            return std::to_string(check.Min == kNoBound ? 0 : check.Min);
        case FieldKind::IntOrUnknown:
            return "&";
        case FieldKind::Flag:
            return "1";
        case FieldKind::FlagOrUnknown:
            return "&";
        case FieldKind::OneOf:
            // Takes the first allowed character, so Choices must not be empty.
            return std::string(1, check.Choices[0]);
        case FieldKind::CalendarStep:
            return "1,*,*,*,0,0,0";
        case FieldKind::Text:
            return "x";
    }
    return "";
}

// Frames without checking anything, so the tests can also build lines that must be refused.
// Line(303, {"1"}) gives "<|303|1|>", and an empty list gives just the code, as in "<|101|>".
std::string Line(int32_t code, const StringList& fields) {
    std::string line = "<|" + std::to_string(code);
    for (const std::string& f : fields) line += "|" + f;
    return line + "|>";
}

// Tries each spec with the right number of fields, one fewer and one more. Because the lines come
// from the spec's own checks, a request added to the catalogue is covered without a new row here.
TEST(DiagRequestTest, EveryCodeTakesExactlyItsFieldCount) {
    for (const RequestSpec& spec : RequestCatalogue()) {
        StringList fields;
        for (const FieldCheck& check : spec.Fields) fields.push_back(PassingField(check));
        EXPECT_TRUE(ParseDiagRequest(Line(spec.Code, fields))) << spec.Name;
        // A request without fields has nothing to take away, and end() - 1 on an empty list would
        // be undefined.
        if (!fields.empty()) {
            StringList fewer(fields.begin(), fields.end() - 1);
            // With Repeat the last check describes a step that may occur any number of times, also
            // none. For 308 the shorter line is "<|308|1|>", an empty calendar, and is valid; for
            // the others a field is missing.
            EXPECT_EQ(ParseDiagRequest(Line(spec.Code, fewer)).has_value(), spec.Repeat) << spec.Name;
        }
        StringList more = fields;
        // For a repeating spec a further valid step would be accepted, so the extra field has to
        // be one that fails the step check. For the others any extra field is one too many,
        // whatever it holds.
        more.push_back(spec.Repeat ? "no step" : "1");
        EXPECT_FALSE(ParseDiagRequest(Line(spec.Code, more))) << spec.Name;
    }
}

// The code is not part of Fields: Fields[0] is the year, and the values stay text in the order
// they were sent.
TEST(DiagRequestTest, ParsedRequestCarriesCodeAndFields) {
    auto request = ParseDiagRequest("<|307|2026|3|9|10|0|0|1|>");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->Code, MsgWriteClock);
    EXPECT_EQ(request->Fields, (StringList{"2026", "3", "9", "10", "0", "0", "1"}));
}

// The sending side must refuse what the receiving side would refuse. A field such as "1|2" has to
// be caught before framing, since "<|303|1|2|>" would reach the peer as two fields.
TEST(DiagRequestTest, ACheckedLineIsTheFramedRequestTheServerAccepts) {
    struct Case {
        int32_t code;
        StringList fields;
        const char* line;  // nullptr: refused
    };
    const Case cases[] = {
        {101, {}, "<|101|>"},
        {303, {"1"}, "<|303|1|>"},
        {139, {"4"}, nullptr},       // a selector out of range
        {303, {}, nullptr},          // a field too few
        {303, {"1", "1"}, nullptr},  // a field too many
        {308, {"0"}, "<|308|0|>"},   // the calendar's flag alone
        {308, {"1", "1,*,*,*,6,30,1", "2,12,31,6,23,59,4"}, "<|308|1|1,*,*,*,6,30,1|2,12,31,6,23,59,4|>"},
        {308, {"1", "0,*,*"}, nullptr},  // a broken step
        {114, {}, nullptr},              // no request of the catalogue
        {500, {}, nullptr},              // the server's own notice
        {303, {"1|2"}, nullptr},         // a field that would frame as two
    };
    for (const Case& c : cases) {
        const std::optional<CheckedRequestLine> line = CheckRequestLine(c.code, c.fields);
        ASSERT_EQ(line.has_value(), c.line != nullptr) << c.code << " " << JoinStrings(c.fields, '|');
        // A refused row ends here; the checks below dereference the optional, which is empty for
        // it.
        if (!line) continue;
        EXPECT_EQ(line->Text(), c.line);
        EXPECT_EQ(line->Code(), c.code);
        // Closes the loop: the text built for sending is accepted by the parser of the receiving
        // side.
        EXPECT_TRUE(ParseDiagRequest(line->Text()).has_value());
    }
}

// kNoBound switches off one side of the range, and given bounds are inclusive: 5 passes 0..5. Text
// that is no integer fails even without bounds. The placeholders are not interchangeable: "&"
// passes only the OrUnknown checks and "*" the OrAny check, each without being compared with the
// range.
TEST(DiagRequestTest, IntegerChecksHonourEachBound) {
    EXPECT_FALSE(IsBadInteger("-5", kNoBound, kNoBound));
    EXPECT_TRUE(IsBadInteger("-5", 0, kNoBound));
    EXPECT_FALSE(IsBadInteger("5", 0, 5));
    EXPECT_TRUE(IsBadInteger("6", kNoBound, 5));
    EXPECT_TRUE(IsBadInteger("5.0", kNoBound, kNoBound));
    EXPECT_TRUE(IsBadInteger("", kNoBound, kNoBound));
    EXPECT_FALSE(IsBadIntegerOrUnknown("&", 0, 1));
    EXPECT_TRUE(IsBadIntegerOrUnknown("@", 0, 1));
    EXPECT_FALSE(IsBadIntegerOrAny("*", 1, 12));
    EXPECT_TRUE(IsBadIntegerOrAny("&", 1, 12));
    EXPECT_TRUE(IsBadFlag("&"));
    EXPECT_FALSE(IsBadFlagOrUnknown("&"));
    EXPECT_TRUE(IsBadFlagOrUnknown("2"));
}

// The inputs a route may depend on, besides the code. batteryTestRunning is text, "0" or "1", as
// in the UPS data.
struct RouteCase {
    int32_t code;
    uint8_t linkType;
    int32_t modelType;
    const char* batteryTestRunning;
    RequestRoute route;
};

// Several rows differ in one input only, to show what decides. Code 106 on ModelMegatec3 is Queued
// over link type 0 and Immediate over 1, yet Queued again over 1 with ModelMegatec1. Code 402
// turns from Queued to Immediate while a battery test runs.
TEST(DiagRequestTest, RouteFollowsLinkModelAndBatteryTest) {
    const RouteCase cases[] = {
        {100, 0, ModelKorvane0, "0", RequestRoute::Immediate},
        {101, 0, ModelKorvane0, "0", RequestRoute::Immediate},
        {131, 2, ModelPantor4, "0", RequestRoute::Immediate},
        {102, 0, ModelMegatec3, "0", RequestRoute::Queued},
        {106, 0, ModelMegatec3, "0", RequestRoute::Queued},
        {106, 1, ModelMegatec3, "0", RequestRoute::Immediate},
        {106, 1, ModelMegatec1, "0", RequestRoute::Queued},
        {113, 1, ModelMegatec3, "0", RequestRoute::Immediate},
        {130, 1, ModelMegatec3, "0", RequestRoute::Queued},
        {304, 1, ModelMegatec3, "0", RequestRoute::Immediate},
        {305, 1, ModelMegatec3, "0", RequestRoute::Immediate},
        {400, 1, ModelMegatec3, "0", RequestRoute::Immediate},
        {400, 0, ModelMegatec3, "0", RequestRoute::Queued},
        {300, 1, ModelMegatec3, "0", RequestRoute::Queued},
        {402, 0, ModelPantor4, "1", RequestRoute::Immediate},
        {402, 0, ModelPantor4, "0", RequestRoute::Queued},
        {160, 0, ModelKorvane0, "0", RequestRoute::PasswordProof},
        {200, 0, ModelKorvane0, "0", RequestRoute::FileTransfer},
        {201, 0, ModelKorvane0, "0", RequestRoute::FileTransfer},
        {202, 0, ModelKorvane0, "0", RequestRoute::FileTransfer},
        {203, 0, ModelKorvane0, "0", RequestRoute::ScheduleUpload},
        {309, 0, ModelKorvane0, "0", RequestRoute::ServerShutdown},
        {401, 1, ModelMegatec3, "0", RequestRoute::AutonomyTest},
    };
    for (const RouteCase& c : cases) {
        // Built anew for each row, so no value of the previous case can influence the route.
        TSetupData setup;
        setup.ServerSetup.UpsLinkType = c.linkType;
        setup.UpsSetup.ProtocolSetup.ModelType = c.modelType;
        TUpsData ups;
        ups.Test.BatteryTestRunning = c.batteryTestRunning;
        // The lookup result is dereferenced at once, so each code in the table must be in the
        // catalogue. The link type is a uint8_t and would print as a character without the
        // conversion to int.
        EXPECT_EQ(RouteNow(*FindRequestSpec(c.code), setup, ups), c.route) << c.code << " link " << int(c.linkType);
    }
}

// Walks the whole catalogue, so a new request outside these ranges must be unprivileged, and one
// inside them privileged, or the expectation has to change with it. The file transfer codes 200 to
// 202 and the password proof 160 stay unprivileged.
TEST(DiagRequestTest, PrivilegedCodesAreTheWritesTestsUploadAndShutdown) {
    for (const RequestSpec& spec : RequestCatalogue()) {
        int32_t code = spec.Code;
        bool expected = code == 203 || (code >= 300 && code <= 315) || (code >= 400 && code <= 402);
        EXPECT_EQ(spec.Privileged, expected) << code;
    }
}

}  // namespace
}  // namespace ondalink::protocol

/*
 * Checks the parser that works out report lengths from a HID report descriptor, and the framing
 * used by the simulated device's wire. The descriptors are written out as raw items, so the
 * expected lengths can be worked out by hand from report size, count and id. Both parts are also
 * given cut-off or oversized input, which must be refused without a wrong length coming out.
 */
#include <gtest/gtest.h>

#include "platform/Hid.h"
#include "platform/HidSimWire.h"

namespace ondalink::platform {
namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends one at
// a time so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) {
        s += static_cast<char>(v);
    }
    return s;
}

TEST(HidDescriptor, TextReportsWithoutIds) {
    // Vendor page; 8-byte input and output reports.
    auto info =
        ParseReportDescriptor(Bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                                     0x95, 0x08, 0x09, 0x02, 0x81, 0x02, 0x95, 0x08, 0x09, 0x03, 0x91, 0x02, 0xC0}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->inputLength, 9) << "the id byte counts";
    EXPECT_EQ(info->outputLength, 9);
    EXPECT_EQ(info->featureLength, 0);
    EXPECT_FALSE(info->numberedReports);
    EXPECT_TRUE(info->hasInputValue);
    EXPECT_EQ(info->firstInputValueReportId, 0);
}

TEST(HidDescriptor, NumberedReportsTakeTheLongestAndTheFirstValue) {
    auto info = ParseReportDescriptor(Bytes({
        0x05, 0x09, 0x85, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // id 1: 8 buttons (no values)
        0x75, 0x08, 0x95, 0x01, 0x81, 0x01,                          // id 1: constant padding
        0x85, 0x04, 0x75, 0x10, 0x95, 0x03, 0x81, 0x02,              // id 4: three 16-bit values
        0x85, 0x05, 0x75, 0x08, 0x95, 0x3F, 0xB1, 0x02,              // id 5: 63-byte feature
        0xA4, 0x85, 0x06, 0x95, 0x02, 0x91, 0x02, 0xB4,              // push, id 6: 2-byte output, pop
        0x95, 0x01, 0x91, 0x02,                                      // back to id 5 globals: 1-byte output
    }));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->numberedReports);
    // Lengths are the longest report of a kind plus the id byte. Input: id 4 has 3 x 16 bits, 6 +
    // 1 = 7, against 2 + 1 for id 1. Feature: 63 + 1 = 64. Output: id 6 has 2 + 1 = 3 and id 5 has
    // 1 + 1 = 2; if pop did not bring back id 5, the last byte would join id 6 and give 4.
    EXPECT_EQ(info->inputLength, 7);
    EXPECT_EQ(info->featureLength, 64);
    EXPECT_EQ(info->outputLength, 3);
    EXPECT_TRUE(info->hasInputValue);
    EXPECT_EQ(info->firstInputValueReportId, 4);
}

TEST(HidDescriptor, MalformedOrOversizedIsRefused) {
    // Each of these three items announces more data than follows: one byte, four bytes, and a long
    // item of 16 bytes.
    EXPECT_FALSE(ParseReportDescriptor(Bytes({0x75})));
    EXPECT_FALSE(ParseReportDescriptor(Bytes({0x27, 0x01, 0x02})));
    EXPECT_FALSE(ParseReportDescriptor(Bytes({0xFE, 0x10, 0x00})));
    EXPECT_FALSE(ParseReportDescriptor(std::string(kMaxReportDescriptor + 1, '\xC0')));
    auto empty = ParseReportDescriptor("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->inputLength, 0);
    EXPECT_FALSE(empty->hasInputValue);
    // A report count from the device cannot overflow the lengths.
    auto huge = ParseReportDescriptor(Bytes({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}));
    ASSERT_TRUE(huge);
    // Size and count are both 0xFFFFFFFF, and their product in 32 bits wraps to 1, which would
    // look like a tiny report.
    EXPECT_GT(huge->inputLength, 64);
}

TEST(HidSimWire, FramesRoundTripAndBadLengthsAreRefused) {
    std::string buffer = hidwire::Encode('W', "abc") + hidwire::Encode('E', "");
    char type = 0;
    std::string payload;
    ASSERT_EQ(hidwire::Decode(buffer, type, payload), 1);
    EXPECT_EQ(type, 'W');
    EXPECT_EQ(payload, "abc");
    ASSERT_EQ(hidwire::Decode(buffer, type, payload), 1);
    EXPECT_EQ(type, 'E');
    EXPECT_EQ(payload, "");
    // Decode takes each finished frame out of the buffer, so after two frames nothing is left and
    // it returns 0. A cut-off frame gives 0 as well, meaning that more bytes are needed, while -1
    // reports a length that is refused from the header alone.
    EXPECT_EQ(hidwire::Decode(buffer, type, payload), 0);
    std::string partial = hidwire::Encode('R', "xyz").substr(0, 4);
    EXPECT_EQ(hidwire::Decode(partial, type, payload), 0);
    std::string bad = Bytes({'R', 0x10, 0x01});
    EXPECT_EQ(hidwire::Decode(bad, type, payload), -1);
}

}  // namespace
}  // namespace ondalink::platform

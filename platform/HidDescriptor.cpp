/*
 * Walks a report descriptor once, item by item, and adds up how many bits each report id carries
 * for input, output and feature reports. Global items change a running state that later main items
 * read, so the order of the items decides the result. After the last item the bit sums become
 * buffer lengths. An item cut off by the end of the text makes the whole parse fail.
 */
#include <algorithm>
#include <map>

#include "platform/Hid.h"

namespace ondalink::platform {

namespace {

// The values index the bits array of the parser.
enum ReportKind { kInput, kOutput, kFeature };

// The state that stays in force from item to item; Push saves a copy of all three fields and Pop
// brings them back.
struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// Takes the longest report of one kind, since one buffer must fit every id: 12 bits round up to 2
// bytes, and the id byte makes 3. No item of that kind gives 0, not 1.
int LengthOf(const std::map<uint8_t, uint64_t>& bitsById) {
    uint64_t longest = 0;
    for (const auto& [id, bits] : bitsById) {
        longest = std::max(longest, (bits + 7) / 8);
    }
    if (bitsById.empty()) {
        return 0;
    }
    // Lengths beyond what any buffer could hold are reported as such, clamped.
    return static_cast<int>(std::min<uint64_t>(longest + 1, 1u << 20));
}

}  // namespace

std::optional<HidReportInfo> ParseReportDescriptor(std::string_view d) {
    if (d.size() > kMaxReportDescriptor) {
        return std::nullopt;
    }
    HidReportInfo info;
    Globals g;
    std::vector<Globals> stack;
    std::map<uint8_t, uint64_t> bits[3];
    size_t i = 0;
    while (i < d.size()) {
        const uint8_t prefix = static_cast<uint8_t>(d[i]);
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (i + 2 >= d.size()) {
                return std::nullopt;
            }
            i += 3 + static_cast<uint8_t>(d[i + 1]);
            if (i > d.size()) {
                return std::nullopt;
            }
            continue;
        }
        // The low two bits of the prefix code the data size; code 3 means 4 bytes.
        static constexpr size_t kSizes[] = {0, 1, 2, 4};
        const size_t size = kSizes[prefix & 3];
        if (i + 1 + size > d.size()) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k) {
            value |= static_cast<uint32_t>(static_cast<uint8_t>(d[i + 1 + k])) << (8 * k);
        }
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) {  // global
            switch (tag) {
                case 7:
                    g.reportSize = value;
                    break;
                case 8:
                    g.reportId = static_cast<uint8_t>(value);
                    info.numberedReports = true;
                    break;
                case 9:
                    g.reportCount = value;
                    break;
                case 10:
                    if (stack.size() < 32) {
                        stack.push_back(g);
                    }
                    break;
                case 11:
                    if (!stack.empty()) {
                        g = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (type == 0 && (tag == 8 || tag == 9 || tag == 11)) {  // Input, Output, Feature
            const ReportKind kind = tag == 8 ? kInput : tag == 9 ? kOutput : kFeature;
            // Items with the same id add up to one report: eight 1-bit fields and two 8-bit fields
            // make 24 bits, so a length of 4. The 64-bit product keeps large sizes from wrapping.
            bits[kind][g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
            const bool constant = value & 1;
            const bool variable = value & 2;
            if (kind == kInput && !constant && variable && g.reportSize > 1 && g.reportCount > 0 &&
                !info.hasInputValue) {
                info.hasInputValue = true;
                info.firstInputValueReportId = g.reportId;
            }
        }
        i += 1 + size;
    }
    info.inputLength = LengthOf(bits[kInput]);
    info.outputLength = LengthOf(bits[kOutput]);
    info.featureLength = LengthOf(bits[kFeature]);
    return info;
}

}  // namespace ondalink::platform

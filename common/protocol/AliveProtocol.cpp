/*
 * Builds and recognises the scrambled alive request and reply, and turns one incoming request line
 * into either that reply or a scrambled 502 refusal.
 */
#include "common/protocol/AliveProtocol.h"

#include "common/DeCrypt.h"
#include "common/GlobalUtils.h"
#include "common/protocol/DiagCodes.h"

namespace ondalink::protocol {

std::string AliveRequest() {
    return ScrambleText(FrameNumber(kAliveCode));
}

std::string AliveReply() {
    return ScrambleText(FrameMessage(std::to_string(kAliveCode) + "|" + std::string(ServerIdentityText)));
}

bool IsAliveReply(std::string_view scrambledLine) {
    const std::string line = UnscrambleText(scrambledLine);
    if (line.empty() || line.front() != '<' || line.back() != '>') {
        return false;
    }
    StringList items;
    SplitString("|", line, items, true);
    // Parsing is tested here because the return below dereferences the same item, by then moved to
    // index 0 once the "<" piece is gone.
    if (items.size() < 3 || !TryParseInt32(items[1])) {
        return false;
    }
    items.erase(items.begin());
    items.pop_back();
    return items.size() == 2 && *TryParseInt32(items[0]) == kAliveCode && items[1] == ServerIdentityText;
}

bool IsAliveRequest(std::string_view clearLine) {
    // The size test must come first so that index 2 exists; in "<|5|>" it holds the 5.
    return clearLine.size() >= 3 && clearLine.front() == '<' && clearLine[2] == '5' && clearLine.back() == '>';
}

std::string AliveAnswer(std::string_view scrambledLine) {
    return IsAliveRequest(UnscrambleText(scrambledLine)) ? AliveReply() : ScrambleText(FrameNumber(MsgUnknownRequest));
}

}  // namespace ondalink::protocol

#pragma once

// The alive exchange between a remote-shutdown server (or its configuration
// program) and a UPS server: one scrambled request line, one scrambled reply
// line, then the UPS server closes the connection. The UPS server's alive
// service answers with the same constants.

#include <string>
#include <string_view>

namespace ondalink::protocol {

// The UPS server's identity in the alive reply: 20 characters, the same in
// the server and every client, compared exactly. Changing it breaks every
// installed peer.
inline constexpr std::string_view ServerIdentityText = "OndalinkAliveServer1";
static_assert(ServerIdentityText.size() == 20);

// The code of the alive request and reply.
inline constexpr int kAliveCode = 5;

// AliveRequest: the scrambled line <|5|> (without line end).
std::string AliveRequest();
// AliveReply: the scrambled line <|5|ServerIdentityText|> (without line end).
std::string AliveReply();
// True when the scrambled line unscrambles to a framed line whose code is 5
// and whose one field is exactly ServerIdentityText.
bool IsAliveReply(std::string_view scrambledLine);

// True when the clear line has the shape of an alive request: "<" first,
// "5" third, ">" last. Nothing else of the line is looked at.
bool IsAliveRequest(std::string_view clearLine);
// The scrambled answer of a UPS server to one scrambled request line
// (without line end): AliveReply to an alive request, otherwise the
// diagnostic refusal <|502|>.
std::string AliveAnswer(std::string_view scrambledLine);

}  // namespace ondalink::protocol

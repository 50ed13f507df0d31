#include "rs/core/AliveCheck.h"

#include "common/protocol/AliveProtocol.h"
#include "platform/TcpClient.h"
#include "platform/TcpLineReader.h"

namespace ondalink::rs {
namespace {

constexpr int kMaxWaitSeconds = 24 * 3600;
// What a time-out of 0 or below stands for: no wait at all would report an
// answering UPS server as dead (and start AliveExecute), so it takes the
// default of the settings instead.
constexpr int kDefaultTimeOutSeconds = 5;

// Milliseconds of a configured number of seconds, kept to a range a wait can
// take (a negative or huge registry value must not overflow).
int SecondsToMs(int64_t seconds) {
    if (seconds < 0) {
        return 0;
    }
    return static_cast<int>((seconds > kMaxWaitSeconds ? kMaxWaitSeconds : seconds) * 1000);
}

bool AskAlive(platform::TcpSocket& socket, int timeoutMs) {
    if (!platform::SendLine(socket, protocol::AliveRequest(), timeoutMs)) {
        return false;
    }
    platform::TcpLineReader reader(socket);
    std::string reply;
    return reader.ReadLine(reply, timeoutMs) == platform::LineStatus::Line && protocol::IsAliveReply(reply);
}

}  // namespace

void AddAliveResult(bool alive, int attempts, StringList& results, StringList* attemptsList) {
    results.push_back(alive ? "ok" : "KO");
    if (attemptsList) {
        attemptsList->push_back(std::to_string(attempts));
    }
}

void CheckServersAlive(const StringList& addresses, uint16_t port, uint8_t attempts, StringList& results,
                       StringList* attemptsList, const TRsAliveCheck& timing, platform::Clock& clock) {
    results.clear();
    const int timeoutMs =
        SecondsToMs(timing.AliveTimeOut > 0 ? int64_t{timing.AliveTimeOut} : int64_t{kDefaultTimeOutSeconds});
    const int delayMs = SecondsToMs(timing.AliveDelay);
    for (const std::string& address : addresses) {
        int counter = 0;
        platform::TcpConnectResult connection;
        do {
            ++counter;
            connection = platform::ConnectTcpHost(address, port, timeoutMs);
            if (connection.Connected()) {
                break;
            }
            clock.SleepMs(delayMs);
        } while (counter < attempts);
        bool alive = false;
        try {
            alive = connection.Connected() && AskAlive(connection.socket, timeoutMs);
        } catch (const std::exception&) {
            alive = false;
        }
        AddAliveResult(alive, counter, results, attemptsList);
    }
}

}  // namespace ondalink::rs

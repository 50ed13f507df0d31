#pragma once

// A scriptable link and protocol driver for the transaction manager's tests.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/link/UpsLink.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::test {

// Records what the manager writes; received bytes are handed in by the test
// (Deliver) or, with a responder, straight from inside Write.
class FakeUpsLink final : public server::UpsLink {
public:
    struct Log {
        std::mutex mutex;
        std::vector<std::string> writes;  // frames, resync texts as "resync:<text>"
        int opens = 0, connects = 0, closes = 0, reconnects = 0;
        int openResult = 0, connectResult = 0;
        // Called with each written frame; a non-empty result is delivered as
        // received bytes before Write returns.
        std::function<std::string(const std::string&)> responder;
        // Handed to the receiver by FetchReply.
        std::optional<std::string> featureReport;
        server::UpsLink::Receiver onReceive;
        server::UpsLinkConfig config;
        std::vector<std::string> Writes() {
            std::lock_guard lock(mutex);
            return writes;
        }
    };

    FakeUpsLink(Log& log, server::UpsLinkConfig config, Receiver receiver) : log_(log) {
        log_.onReceive = std::move(receiver);
        log_.config = std::move(config);
    }
    int Open() override {
        ++log_.opens;
        return log_.openResult;
    }
    int Connect() override {
        ++log_.connects;
        return log_.connectResult;
    }
    void Write(const std::string& frame) override {
        std::function<std::string(const std::string&)> responder;
        {
            std::lock_guard lock(log_.mutex);
            log_.writes.emplace_back(frame);
            responder = log_.responder;
        }
        if (responder) {
            std::string reply = responder(std::string(frame));
            if (!reply.empty()) log_.onReceive(reply);
        }
    }
    void WriteResync(const std::string& text, bool commLost) override {
        std::lock_guard lock(log_.mutex);
        if (commLost) ++log_.reconnects;
        log_.writes.push_back("resync:" + text);
    }
    void FetchReply() override {
        if (log_.featureReport) log_.onReceive(*log_.featureReport);
    }
    void Close() override {
        ++log_.closes;
        open_ = false;
    }
    bool IsOpen() const override { return open_; }

private:
    Log& log_;
    bool open_ = true;
};

// A protocol whose commands are letters: the request table maps a request
// code to its commands. A command "X" is written as "<X>" and expects the
// reply "[X]"; "X/500" expects no reply and pauses 500 ms after writing;
// "X/0" expects no reply and does not pause. A command "T" uses the battery
// test time-out.
class FakeProtocolDriver final : public server::UpsProtocolDriver {
public:
    std::map<int, std::vector<std::string>> requests;
    std::string resyncText = "~~";
    std::vector<std::string> decoded;      // replies parsed, in order
    std::vector<int32_t> seenServerCodes;  // ServerRequestCode at each expansion

    std::string ResyncText(server::ProtocolContext&) override { return resyncText; }

    bool ExpandRequest(server::ProtocolContext& ctx) override {
        seenServerCodes.push_back(ctx.ServerRequestCode);
        auto it = requests.find(ctx.Transaction.RequestCode);
        if (it == requests.end()) return false;
        for (const std::string& c : it->second) ctx.Transaction.Command.ProtocolCommandQueue.push_back(c);
        return !it->second.empty();
    }

    server::BuiltCommand BuildCommand(server::ProtocolContext& ctx) override {
        const std::string& item = ctx.Transaction.Command.ProtocolCommandQueue.front();
        auto slash = item.find('/');
        std::string name = item.substr(0, slash);
        ctx.Transaction.Command.Frame = "<" + name + ">";
        ctx.ReplyTimeoutMs = name == "T" ? ctx.BatteryTestReplyTimeoutMs : ctx.ModelReplyTimeoutMs;
        if (slash == std::string::npos) return {true, 0};
        return {false, std::stoi(item.substr(slash + 1))};
    }

    int ParseReply(server::ProtocolContext& ctx, std::string& buffer) override {
        auto open = buffer.find('[');
        if (open == std::string::npos) return 0;
        buffer.erase(0, open);
        auto close = buffer.find(']');
        if (close == std::string::npos) return 0;
        std::string reply = buffer.substr(1, close - 1);
        buffer.erase(0, close + 1);
        const auto& queue = ctx.Transaction.Command.ProtocolCommandQueue;
        if (queue.empty() || reply != queue.front()) return 0;  // damaged or unexpected
        decoded.push_back(reply);
        return 1;
    }
};

}  // namespace ondalink::test

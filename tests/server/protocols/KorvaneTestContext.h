#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/ModelTypes.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "server/protocols/UpsProtocol.h"

namespace ondalink::test {

// The state a driver call sees: the record, the settings, the transaction and
// the server flags, as the transaction manager hands them over.
struct KorvaneTestContext {
    TUpsData ups;
    TSetupData setup;
    server::TUpsMgrCommandRecord tx;
    uint32_t replyTimeoutMs = 0;
    bool eventListFresh = true;
    int32_t serverRequestCode = 0;
    static constexpr uint32_t kModelTimeoutMs = 3000;
    static constexpr uint32_t kBatteryTestTimeoutMs = 45000;

    explicit KorvaneTestContext(int32_t modelType = ModelKorvane0) {
        setup.UpsSetup.ProtocolSetup.ModelType = modelType;
        setup.UpsSetup.UpsModelName = "Test Model 1000";
    }

    server::ProtocolContext Ctx() {
        return server::ProtocolContext{
            .Ups = ups,
            .Setup = setup,
            .Transaction = tx,
            .ReplyTimeoutMs = replyTimeoutMs,
            .ModelReplyTimeoutMs = kModelTimeoutMs,
            .BatteryTestReplyTimeoutMs = kBatteryTestTimeoutMs,
            .EventListFresh = eventListFresh,
            .ServerRequestCode = serverRequestCode,
            .QueueInternalRequest = {},
        };
    }

    // Starts a transaction the way the manager does: code then fields.
    void Begin(int32_t code, const std::vector<std::string>& fields = {}) {
        tx = {};
        tx.RequestCode = code;
        serverRequestCode = code;
        tx.RequestParams.push_back(std::to_string(code));
        tx.RequestParams.insert(tx.RequestParams.end(), fields.begin(), fields.end());
    }

    std::vector<std::string>& Queue() { return tx.Command.ProtocolCommandQueue; }
};

// Any text or one-character field of the record as a text.
template <typename T>
std::string AsText(const T& field) {
    if constexpr (std::is_same_v<T, char>) {
        return field == '\0' ? std::string() : std::string(1, field);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(field);
    } else {
        return std::string(field);
    }
}

// Bytes from a list of values, for frames and payloads.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// A test name part from free text: letters and digits, the rest as "_".
inline std::string TestName(const std::string& text) {
    std::string name;
    for (char c : text) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name.push_back(alnum ? c : '_');
    }
    return name;
}

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

}  // namespace ondalink::test

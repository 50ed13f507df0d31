// CPU cost of whole UPS transactions: the transaction manager expands the
// request, the real driver builds each command, an in-process simulated UPS
// answers it at once, and the driver decodes the reply into the record.
// No I/O and no sleeps: what is left is the manager's and the driver's work
// per status poll (goal: well under 1 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/ModelTypes.h"
#include "common/SetupData.h"
#include "common/UpsData.h"
#include "platform/Clock.h"
#include "server/link/UpsLink.h"
#include "server/protocols/UpsManager.h"
#include "tests/sim/SimProtocol.h"

namespace ondalink::server {
namespace {

// A link whose far end is a simulated UPS in the same thread: each written
// frame is answered before Write returns.
class InProcessSimLink final : public UpsLink {
public:
    InProcessSimLink(std::unique_ptr<sim::SimProtocol> sim, Receiver receiver)
        : sim_(std::move(sim)), receiver_(std::move(receiver)) {}
    int Open() override { return 0; }
    int Connect() override { return 0; }
    void Write(const std::string& frame) override {
        std::string reply = sim_->OnBytes(frame, state_);
        if (!reply.empty()) receiver_(reply);
    }
    void WriteResync(const std::string& text, bool) override { sim_->OnBytes(text, state_); }
    void Close() override {}
    bool IsOpen() const override { return true; }

private:
    std::unique_ptr<sim::SimProtocol> sim_;
    sim::SimUpsState state_;
    Receiver receiver_;
};

struct Bench {
    TSetupData setup;
    TUpsData ups;
    platform::FakeClock clock;
    bool eventListFresh = true;
    int32_t serverRequestCode = 0;
    TModelReplyTimeouts timeouts;
    std::unique_ptr<UpsManager> manager;

    Bench(const char* simName, int32_t modelType) {
        setup.UpsSetup.UpsModelName = "Bench UPS";
        setup.UpsSetup.ProtocolSetup.ModelType = modelType;
        UpsManagerHost host{
            .Setup = setup,
            .Ups = ups,
            .Clock = clock,
            .EventListFresh = eventListFresh,
            .ServerRequestCode = serverRequestCode,
            .Timeouts = timeouts,
        };
        std::string name = simName;
        manager = std::make_unique<UpsManager>(
            host,
            [name](uint8_t, UpsLinkConfig, UpsLink::Receiver receiver) -> std::unique_ptr<UpsLink> {
                return std::make_unique<InProcessSimLink>(sim::MakeSimProtocol(name), std::move(receiver));
            },
            MakeProtocolDriver);
        manager->OpenUpsLink();
        manager->ConnectUpsLink();
    }
};

void RunRequest(benchmark::State& state, const char* simName, int32_t modelType, const char* code) {
    Bench bench(simName, modelType);
    bench.serverRequestCode = std::stoi(code);
    const StringList request{code};
    for (auto _ : state) {
        bench.manager->RequestUps(request);
        if (bench.manager->TransactionBusy() || !bench.manager->ReplyOk()) {
            state.SkipWithError("the transaction did not complete");
            break;
        }
        benchmark::DoNotOptimize(bench.ups.MainData.PowerState);
    }
}

void BM_StatusPollMegatec(benchmark::State& state) {
    RunRequest(state, "megatec3", ModelMegatec3, "101");
}
void BM_IdentificationMegatec(benchmark::State& state) {
    RunRequest(state, "megatec1", ModelMegatec1, "100");
}
// The maker's protocol polls with three commands, five for a UPS that
// reports its own autonomy (type 2).
void BM_StatusPollKorvane(benchmark::State& state) {
    RunRequest(state, "korvane", ModelKorvane0, "101");
}
void BM_StatusPollKorvaneOwnAutonomy(benchmark::State& state) {
    RunRequest(state, "korvane", ModelKorvane2, "101");
}

// The modular UPS: status, two parameters, battery and the output phases.
void BM_StatusPollPantor(benchmark::State& state) {
    RunRequest(state, "pantor", ModelPantor4, "131");
}

BENCHMARK(BM_StatusPollMegatec);
BENCHMARK(BM_IdentificationMegatec);
BENCHMARK(BM_StatusPollKorvane);
BENCHMARK(BM_StatusPollKorvaneOwnAutonomy);
BENCHMARK(BM_StatusPollPantor);

}  // namespace
}  // namespace ondalink::server

// The rules that keep many peers from wearing the services down, on their
// own: the pace of password proofs per address and in all, who takes a
// connection slot, when a slow transfer loses its slot, and which peers the
// alive port keeps slots for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/SetupData.h"
#include "common/protocol/PasswordProof.h"
#include "platform/Clock.h"
#include "server/services/AliveService.h"
#include "server/services/ConnectionSlots.h"
#include "server/services/DiagPassword.h"
#include "server/services/ProofPacer.h"
#include "server/services/TransferPace.h"

namespace ondalink::server {
namespace {

class ProofPacerTest : public testing::Test {
protected:
    // A booking's wait from now.
    int64_t Wait(const std::string& address) { return pacer.Book(address) - clock.MonotonicMs(); }

    platform::FakeClock clock{1767225600, 1000000};  // on the grid
    ProofPacer pacer{clock};
};

// Each wrong proof of an address doubles its pause, up to a minute; a right
// one ends it. A check waits for its turn on the 100 ms grid too: at most one
// slot more.
TEST_F(ProofPacerTest, WrongProofsDoubleThePauseOfTheirAddressUpToAMinute) {
    struct Step {
        bool right;
        int64_t pauseAfter;
    } steps[] = {
        {false, 1000},  {false, 2000},  {false, 4000},  {false, 8000}, {false, 16000},
        {false, 32000}, {false, 60000}, {false, 60000}, {true, 0},     {false, 1000},
    };
    int64_t wait = 0;  // before the first proof
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        const int64_t at = pacer.Book("10.0.0.7");
        EXPECT_GE(at - clock.MonotonicMs(), wait);
        EXPECT_LE(at - clock.MonotonicMs(), wait + kProofCheckSlotMs);
        // Another address is not held back by it.
        EXPECT_LE(Wait("10.0.1." + std::to_string(n)), 2 * kProofCheckSlotMs);
        clock.AdvanceMs(at - clock.MonotonicMs());
        pacer.Checked("10.0.0.7", step.right);
        EXPECT_EQ(pacer.PauseMs("10.0.0.7"), step.pauseAfter);
        // Two checks of one address are a second apart at least.
        wait = std::max(step.pauseAfter, kProofPauseFirstMs);
    }
}

// The fault: a new connection came with a fresh gate whose first proof was
// checked at once, so reconnecting gave a guess each time.
TEST_F(ProofPacerTest, ANewConnectionOfTheSameAddressWaitsItsPause) {
    const std::string password = "s3cret";
    PasswordGate first(&pacer, "10.0.0.7");
    // At once, or in the next slot when this one is kept for proven hosts.
    const int64_t firstWait = first.BookProofCheck(clock.MonotonicMs());
    EXPECT_LE(firstWait, kProofCheckSlotMs);
    clock.AdvanceMs(firstWait);
    EXPECT_FALSE(first.Prove(password, "00", false, clock.MonotonicMs()));
    PasswordGate second(&pacer, "10.0.0.7");
    const int64_t wait = second.BookProofCheck(clock.MonotonicMs());
    EXPECT_GE(wait, kProofPauseFirstMs);
    EXPECT_LE(wait, kProofPauseFirstMs + kProofCheckSlotMs);
    // Another host is not held back by it: its right proof is checked in
    // one of the next slots.
    PasswordGate other(&pacer, "10.0.0.8");
    EXPECT_LE(other.BookProofCheck(clock.MonotonicMs()), 2 * kProofCheckSlotMs);
    EXPECT_TRUE(other.Prove(password, protocol::PasswordProof(other.ChallengeField(password), password), false,
                            clock.MonotonicMs()));
    EXPECT_TRUE(pacer.Proven("10.0.0.8"));
    EXPECT_FALSE(pacer.Proven("10.0.0.7"));
}

// Runs guessers that book again as soon as their check is over, each always
// wrong, for ms of the fake clock; the times of the checks by address.
std::map<std::string, std::vector<int64_t>> Guess(platform::FakeClock& clock, ProofPacer& pacer,
                                                  const std::vector<std::string>& connections, int64_t ms) {
    std::multimap<int64_t, std::string> booked;
    for (const std::string& address : connections) booked.emplace(pacer.Book(address), address);
    std::map<std::string, std::vector<int64_t>> checks;
    const int64_t end = clock.MonotonicMs() + ms;
    while (!booked.empty() && booked.begin()->first < end) {
        auto [at, address] = *booked.begin();
        booked.erase(booked.begin());
        clock.AdvanceMs(at - clock.MonotonicMs());
        pacer.Checked(address, false);
        checks[address].push_back(at);
        booked.emplace(pacer.Book(address), address);
    }
    return checks;
}

// The most checks in any window of windowMs.
size_t MostInWindow(std::vector<int64_t> times, int64_t windowMs) {
    std::sort(times.begin(), times.end());
    size_t most = 0;
    for (size_t i = 0, j = 0; j < times.size(); ++j) {
        while (times[j] - times[i] >= windowMs) ++i;
        most = std::max(most, j - i + 1);
    }
    return most;
}

TEST_F(ProofPacerTest, ReconnectingAndManyAddressesGainNothing) {
    struct Case {
        const char* name;
        int addresses;
        int connectionsEach;
        size_t mostPerMinuteEach;  // after the first wrong proof
        size_t mostPerSecond;      // all together
    } cases[] = {
        {"one address, one connection", 1, 1, 7, 1},
        {"one address, 64 connections", 1, 64, 60, 1},
        {"200 addresses", 200, 1, 7, 10},
        {"200 addresses, 4 connections each", 200, 4, 60, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeClock clock{1767225600, 1000000};
        ProofPacer pacer{clock};
        std::vector<std::string> connections;
        for (int a = 0; a < c.addresses; ++a) {
            for (int k = 0; k < c.connectionsEach; ++k) connections.push_back("10.0." + std::to_string(a) + ".1");
        }
        auto checks = Guess(clock, pacer, connections, 10 * 60 * 1000);
        std::vector<int64_t> all;
        for (auto& [address, times] : checks) {
            ASSERT_FALSE(times.empty());
            std::vector<int64_t> afterFirst(times.begin() + 1, times.end());
            EXPECT_LE(MostInWindow(afterFirst, 60000), c.mostPerMinuteEach) << address;
            all.insert(all.end(), times.begin(), times.end());
        }
        EXPECT_LE(MostInWindow(all, 1000), c.mostPerSecond);
        // The guessers do go on: the ceiling is a pace, not a lock-out.
        EXPECT_GE(all.size(), static_cast<size_t>(c.addresses * 7));
    }
}

// While guessers keep every slot they may take booked, from their very
// first guesses on, a host that proved the password before gets its turn
// within about a second; an unknown one waits behind the guessers.
TEST_F(ProofPacerTest, AProvenClientIsNotQueuedBehindTheGuessers) {
    clock.AdvanceMs(pacer.Book("10.9.9.9") - clock.MonotonicMs());
    pacer.Checked("10.9.9.9", true);
    clock.AdvanceMs(kProofPauseFirstMs);
    std::vector<std::string> guessers;
    for (int a = 0; a < 200; ++a) guessers.push_back("10.0." + std::to_string(a) + ".1");
    for (int64_t ms : {5000, 30000}) {
        Guess(clock, pacer, guessers, ms);
        EXPECT_LE(Wait("10.9.9.9"), 1000) << ms;
        EXPECT_GE(Wait("192.0.2.1"), 1000) << ms;
        clock.AdvanceMs(kProofPauseFirstMs);
    }
}

// The client of this machine proves at once however many hosts guess; after
// wrong proofs it waits its own pause and nothing else, never the crowd's
// turns, and however far its turn, it is booked.
TEST_F(ProofPacerTest, ThisMachinesClientWaitsOnlyItsOwnPause) {
    std::vector<std::string> guessers;
    for (int a = 0; a < 200; ++a) guessers.push_back("10.0." + std::to_string(a) + ".1");
    Guess(clock, pacer, guessers, 5000);
    EXPECT_EQ(Wait("127.0.0.1"), 0) << "first proof, never checked before";
    pacer.Checked("127.0.0.1", true);
    clock.AdvanceMs(kProofPauseFirstMs);
    Guess(clock, pacer, guessers, 5000);
    EXPECT_EQ(Wait("127.0.0.1"), 0) << "after a right proof";
    int64_t pause = kProofPauseFirstMs;
    for (int wrong = 1; wrong <= 7; ++wrong) {
        SCOPED_TRACE(wrong);
        pacer.Checked("127.0.0.1", false);
        Guess(clock, pacer, guessers, 0);
        const std::optional<int64_t> at = pacer.BookWithin("127.0.0.1", kProofTurnHorizonMs);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at - clock.MonotonicMs(), pause);
        clock.AdvanceMs(*at - clock.MonotonicMs());
        pause = std::min(pause * 2, kProofPauseLongestMs);
    }
}

// A turn beyond the horizon is not booked at all (the proof is refused), so
// it neither holds a connection nor pushes the address's next turn; a
// booking given back frees its slot for others at once.
TEST_F(ProofPacerTest, FarTurnsAreNotBookedAndTurnsGivenBackGoToOthers) {
    // An address whose pause is past the horizon.
    for (int i = 0; i < 3; ++i) {
        clock.AdvanceMs(pacer.Book("10.0.0.7") - clock.MonotonicMs());
        pacer.Checked("10.0.0.7", false);
    }
    ASSERT_GT(pacer.PauseMs("10.0.0.7"), kProofTurnHorizonMs);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(pacer.BookWithin("10.0.0.7", kProofTurnHorizonMs)) << i;
    // The refusals booked nothing: once the pause is over, its turn is now.
    clock.AdvanceMs(pacer.PauseMs("10.0.0.7"));
    std::optional<int64_t> at = pacer.BookWithin("10.0.0.7", kProofTurnHorizonMs);
    ASSERT_TRUE(at);
    EXPECT_LE(*at - clock.MonotonicMs(), 2 * kProofCheckSlotMs);

    // Guessers that each take a turn and close at once give their turns
    // back: a newcomer still gets one within the horizon.
    std::vector<std::pair<std::string, int64_t>> booked;
    for (int a = 0; a < 200; ++a) {
        const std::string address = "10.1." + std::to_string(a) + ".1";
        if (std::optional<int64_t> turn = pacer.BookWithin(address, kProofTurnHorizonMs)) {
            booked.emplace_back(address, *turn);
        }
    }
    EXPECT_LE(booked.size(), static_cast<size_t>(kProofTurnHorizonMs / kProofCheckSlotMs + 1));
    EXPECT_FALSE(pacer.BookWithin("10.2.0.1", kProofTurnHorizonMs)) << "every turn within the horizon is taken";
    for (const auto& [address, turn] : booked) pacer.Release(address, turn);
    at = pacer.BookWithin("10.2.0.2", kProofTurnHorizonMs);
    ASSERT_TRUE(at);
    EXPECT_LE(*at - clock.MonotonicMs(), 2 * kProofCheckSlotMs);
    // An address that gave its turn back gains no fresh one by it.
    EXPECT_FALSE(pacer.BookWithin(booked.front().first, 0));
}

TEST_F(ProofPacerTest, ProvenAddressesAreForgottenAfterADayAndTheTableStaysBounded) {
    clock.AdvanceMs(pacer.Book("10.0.0.9") - clock.MonotonicMs());
    pacer.Checked("10.0.0.9", true);
    EXPECT_TRUE(pacer.Proven("10.0.0.9"));
    clock.AdvanceMs(kProofForgetMs);
    EXPECT_FALSE(pacer.Proven("10.0.0.9"));
    for (size_t i = 0; i < kProofAddressesKept + 100; ++i) {
        pacer.Checked(
            "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
            false);
        clock.AdvanceMs(1);
    }
    EXPECT_EQ(pacer.Addresses(), kProofAddressesKept);
}

TEST(ConnectionSlotsTest, TheLastSlotsAreKeptForTheirPeers) {
    const SlotLimits limits{100, 10, 8, 3};
    struct Case {
        std::size_t open;
        std::size_t fromPeer;
        bool keptFor;
        bool admitted;
    } cases[] =
        {
            {0, 0, false, true},   {91, 9, false, true}, {92, 0, false, false}, {92, 0, true, true},
            {92, 2, true, true},   {92, 3, true, false}, {99, 0, true, true},   {100, 0, true, false},
            {50, 10, true, false},  // the address's share holds for everyone
        };
    for (const auto& c : cases) {
        EXPECT_EQ(AdmitConnection(limits, c.open, c.fromPeer, c.keptFor), c.admitted)
            << c.open << " open, " << c.fromPeer << " from the peer, kept for it: " << c.keptFor;
    }
}

// While another client waits for a slot, a transfer must keep its pace;
// while nobody waits, a reader of any pace keeps its slot to the end.
TEST(TransferPaceTest, ASlowReaderLosesItsSlotOnlyWhileOthersWait) {
    constexpr int64_t kFile = 5 * 1024 * 1024;
    constexpr int64_t kNever = -1;
    struct Case {
        const char* name;
        int64_t bytesPerSecond;
        int64_t othersWaitFromMs;  // kNever: nobody waits
        int64_t endsAfterMs;       // 0: runs to its end
    } cases[] = {
        {"a client on the network, others waiting", 10 * 1024 * 1024, 0, 0},
        {"just above the floor, others waiting", kTransferMinBytesPerSecond + 1024, 0, 0},
        {"a trickle that escapes the send time-out, others waiting", 10 * 1024, 0, kTransferRateWindowMs},
        {"half the floor, others waiting", kTransferMinBytesPerSecond / 2, 0, kTransferRateWindowMs},
        {"a trickle alone", 10 * 1024, kNever, 0},
        {"a 400 kbit/s link alone, longer than the limit", 48 * 1024, kNever, 0},
        // The window runs from the last line before they waited.
        {"a trickle that others begin to wait for", 10 * 1024, 30000, 29900 + kTransferRateWindowMs},
        {"a 400 kbit/s link that others wait for past the limit", 48 * 1024, 95000, 95000},
    };
    for (const Case& c : cases) {
        TransferPace pace(kFile, 5000);
        int64_t endedAt = 0;
        for (int64_t ms = 0; ms * c.bytesPerSecond / 1000 < kFile; ms += 100) {
            const bool othersWait = c.othersWaitFromMs != kNever && ms >= c.othersWaitFromMs;
            if (!pace.Keep(ms * c.bytesPerSecond / 1000, 5000 + ms, othersWait)) {
                endedAt = ms;
                break;
            }
        }
        EXPECT_EQ(endedAt, c.endsAfterMs) << c.name;
    }
    // A burst into the socket's buffers, then a trickle: ended at the end
    // of the next window.
    TransferPace burst(kFile, 0);
    EXPECT_TRUE(burst.Keep(4 * 1024 * 1024, 2000, true));
    EXPECT_TRUE(burst.Keep(4 * 1024 * 1024, 10000, true));
    EXPECT_TRUE(burst.Keep(4 * 1024 * 1024 + 1000, 19999, true));
    EXPECT_FALSE(burst.Keep(4 * 1024 * 1024 + 1000, 20000, true));
    // Fast enough in every window but longer than the file allows.
    TransferPace endless(kFile, 0);
    int64_t sent = 0;
    int64_t ms = 0;
    while (endless.Keep(sent, ms, true) && ms < 3600 * 1000) {
        ms += 1000;
        sent += kTransferMinBytesPerSecond;
    }
    EXPECT_EQ(ms, endless.LimitMs() + 1000);
    EXPECT_EQ(endless.LimitMs(), kTransferRateWindowMs + 80000);
}

// A steady reader on a slow link may find its window closed for longer than
// the send time-out while it still reads; the longer allowance is its only
// while its transfer keeps nobody from a slot.
TEST(TransferPaceTest, ASendMayStallLongerOnlyForATransferNobodyWaitsFor) {
    struct Case {
        int64_t sendTimeoutMs;
        bool transferLine;
        bool othersWait;
        int64_t allowanceMs;
    } cases[] = {
        {5000, true, false, kTransferStallAllowanceMs},
        {5000, true, true, 5000},
        {5000, false, false, 5000},
        {5000, false, true, 5000},
        // A send time-out set longer than the allowance is never shortened.
        {2 * kTransferStallAllowanceMs, true, false, 2 * kTransferStallAllowanceMs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendStallAllowanceMs(c.sendTimeoutMs, c.transferLine, c.othersWait), c.allowanceMs)
            << "send time-out " << c.sendTimeoutMs << ", transfer line " << c.transferLine << ", others wait "
            << c.othersWait;
    }
    static_assert(kTransferStallAllowanceMs > 5000);
}

// When the regular slots are full, a newcomer from an address holding few
// takes the place of the longest quiet connection of the address holding
// the most; never one that may idle, never to move the excess around.
TEST(ConnectionSlotsTest, ANewcomerTakesThePlaceOfTheLongestQuietConnectionOfTheAddressHoldingTheMost) {
    struct Holder {
        const char* address;
        int64_t lastAskedMs;
        bool evictable;
    };
    struct Case {
        const char* name;
        std::vector<Holder> holders;
        std::size_t newcomerHolds;
        std::optional<std::size_t> evicted;
    };
    auto many = [](const char* address, int n, int64_t from, bool evictable = true) {
        std::vector<Holder> list;
        for (int i = 0; i < n; ++i) list.push_back({address, from + i, evictable});
        return list;
    };
    auto join = [](std::vector<Holder> a, const std::vector<Holder>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"the quietest of the address holding the most", join(many("10.0.0.1", 3, 100), many("10.0.0.2", 5, 50)), 0, 3},
        {"the quietest whatever the order", join(many("10.0.0.2", 5, 50), {{"10.0.0.2", 10, true}}), 0, 5},
        {"a newcomer that holds 7 still gets in", many("10.0.0.1", 64, 0), 7, 0},
        {"a newcomer that holds 8 does not", many("10.0.0.1", 64, 0), 8, std::nullopt},
        {"no swap that only moves the excess", join(many("10.0.0.1", 4, 0), many("10.0.0.9", 3, 0)), 3, std::nullopt},
        {"a swap that evens out", join(many("10.0.0.1", 5, 0), many("10.0.0.9", 3, 0)), 3, 0},
        {"connections that may idle stay",
         join(many("127.0.0.1", 64, 0, false), join(many("10.0.0.3", 10, 500), many("10.0.0.4", 2, 0))), 0, 64},
        {"an address whose every connection may idle is passed over",
         join(many("10.0.0.5", 30, 0, false), many("10.0.0.6", 4, 700)), 0, 30},
        {"an address holding many but only a proven one",
         join({{"10.0.0.7", 0, false}, {"10.0.0.7", 5, true}}, many("10.0.0.8", 1, 0)), 0, 1},
        {"nothing but connections that may idle", many("127.0.0.1", 10, 0, false), 0, std::nullopt},
        {"ties go to the address quiet longest", join(many("10.0.0.1", 4, 100), many("10.0.0.2", 4, 90)), 0, 4},
    };
    for (const Case& c : cases) {
        std::vector<SlotHolder> holders;
        for (const Holder& h : c.holders) holders.push_back({h.address, h.lastAskedMs, h.evictable});
        EXPECT_EQ(ChooseEviction(holders, c.newcomerHolds), c.evicted) << c.name;
    }
}

TEST(RemoteShutdownServersTest, TheAddressesOfEveryRemoteActionAreListed) {
    TSetupData setup;
    setup.UpsSetup.EventActions = {
        {"6", "$LOG", "$R_SHUT, 192.168.1.20 ,65001", "$R_MSG,fileserver,65001"},
        {"7", "$R_SHELL_2,192.168.1.21,65001", "$POPUP,192.168.1.99", "$L_SHELL,/bin/true"},
        {"8", "$R_SHELL_3,,65001", "$R_SHUT"},
    };
    EXPECT_EQ(RemoteShutdownServers(setup), (std::set<std::string>{"192.168.1.20", "192.168.1.21", "fileserver"}));
}

}  // namespace
}  // namespace ondalink::server

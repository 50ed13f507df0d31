// At most one notice of each kind on the desktop; the others are logged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag/host/NoticeGate.h"

namespace ondalink::host {
namespace {

// A notice that stays until the test closes it.
class FakeNotice final : public ShownNotice {
public:
    // The test keeps a second pointer to this flag, so it can close a notice the gate already
    // owns: setting it false makes Showing() return false.
    explicit FakeNotice(std::shared_ptr<bool> open) : open_(std::move(open)) {}
    bool Showing() const override { return *open_; }

private:
    std::shared_ptr<bool> open_;
};

// Both callbacks capture this, so a Desktop must stay where it was built; in a copy or move they
// would still write to the old object. The gate comes last so that the vectors exist before it and
// outlive it.
struct Desktop {
    std::vector<std::string> shown, logged;
    std::vector<std::shared_ptr<bool>> open;
    NoticeGate gate{[this](const std::string& text, int icon) -> std::unique_ptr<ShownNotice> {
                        // Icon and text are joined so one comparison checks both: "lost 0" with
                        // icon 48 is recorded as "48:lost 0".
                        shown.push_back(std::to_string(icon) + ":" + text);
                        // Pushed in step with shown, so open[i] closes the notice recorded in
                        // shown[i].
                        open.push_back(std::make_shared<bool>(true));
                        return std::make_unique<FakeNotice>(open.back());
                    },
                    [this](const std::string& text) { logged.push_back(text); }};
};

TEST(NoticeGate, AFlappingServerShowsOneNoticeOfEachKind) {
    Desktop desktop;
    // No notice is closed during the loop, so of 20 * 3 = 60 offers the first round's 3 are shown
    // and 57 are logged.
    for (int i = 0; i < 20; ++i) {
        desktop.gate.Offer(NoticeKind::UpsLost, "lost " + std::to_string(i), 48);
        desktop.gate.Offer(NoticeKind::UpsRestored, "back " + std::to_string(i), 64);
        desktop.gate.Offer(NoticeKind::Connected, "connected " + std::to_string(i), 64);
    }
    EXPECT_EQ(desktop.shown, (std::vector<std::string>{"48:lost 0", "64:back 0", "64:connected 0"}));
    EXPECT_EQ(desktop.gate.ShownCount(), 3);
    ASSERT_EQ(desktop.logged.size(), 57u);  // every notice is shown or logged
    EXPECT_EQ(desktop.logged.front(), "lost 1");
    EXPECT_EQ(desktop.logged.back(), "connected 19");
}

TEST(NoticeGate, AKindIsShownAgainOnceItsNoticeWasClosed) {
    Desktop desktop;
    EXPECT_TRUE(desktop.gate.Offer(NoticeKind::UpsLost, "lost 1", 48));
    EXPECT_FALSE(desktop.gate.Offer(NoticeKind::UpsLost, "lost 2", 48));
    *desktop.open[0] = false;  // the user closed it
    // No Offer comes between the closing and this count, so the count has to reflect Showing() by
    // itself.
    EXPECT_EQ(desktop.gate.ShownCount(), 0);
    EXPECT_TRUE(desktop.gate.Offer(NoticeKind::UpsLost, "lost 3", 48));
    EXPECT_EQ(desktop.shown, (std::vector<std::string>{"48:lost 1", "48:lost 3"}));
    EXPECT_EQ(desktop.logged, (std::vector<std::string>{"lost 2"}));
}

TEST(NoticeGate, PluginNoticesAreOneKindPerIcon) {
    EXPECT_EQ(PluginNoticeKind(16), NoticeKind::PluginError);
    EXPECT_EQ(PluginNoticeKind(48), NoticeKind::PluginWarning);
    EXPECT_EQ(PluginNoticeKind(64), NoticeKind::PluginInformation);
    // An icon other than 16, 48 or 64 counts as information.
    EXPECT_EQ(PluginNoticeKind(7), NoticeKind::PluginInformation);
}

TEST(NoticeGate, ANoticeThatCouldNotStartBlocksNothing) {
    std::vector<std::string> logged;
    int shows = 0;
    NoticeGate gate(
        [&](const std::string&, int) -> std::unique_ptr<ShownNotice> {
            ++shows;
            return nullptr;
        },
        [&](const std::string& text) { logged.push_back(text); });
    // True here means the text went to the show callback, even though that returned null.
    EXPECT_TRUE(gate.Offer(NoticeKind::UpsLost, "a", 48));
    EXPECT_TRUE(gate.Offer(NoticeKind::UpsLost, "b", 48));
    EXPECT_EQ(shows, 2);
    EXPECT_TRUE(logged.empty());
}

}  // namespace
}  // namespace ondalink::host

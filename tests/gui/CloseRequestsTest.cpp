// A close request (SIGTERM, the window class's close) ends the modal
// dialogs that are open before the program's own close runs, so no nested
// loop keeps the program alive behind its closed window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/CloseRequests.h"
#include "platform/UniqueFd.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::gui {
namespace {

// A dialog that refuses Cancel, as the battery test does while it runs.
class RefusingDialog final : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override {}
};

TEST(CloseRequests, StopSignalEndsTheOpenDialogsBeforeTheClose) {
    test::QtTestApp app;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    platform::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    QWidget window;
    window.show();
    std::vector<std::string> order;
    CloseRequests requests(window, [&] {
        order.push_back("close");
        window.close();
    });
    requests.WatchStopSignals(readEnd.Get());

    QDialog outer(&window);
    RefusingDialog inner(&window);
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            // A signal arrives while both dialogs run their loops.
            const signalfd_siginfo record{};
            ASSERT_EQ(::write(writeEnd.Get(), &record, sizeof record), static_cast<ssize_t>(sizeof record));
        });
        inner.exec();
        order.push_back("inner ended");
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        order.push_back("watchdog");
        inner.done(0);
        outer.done(0);
    });
    watchdog.start(20000);
    outer.exec();
    order.push_back("outer ended");
    QElapsedTimer t;
    t.start();
    while (order.back() != "close" && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, (std::vector<std::string>{"inner ended", "outer ended", "close"}));
    EXPECT_FALSE(window.isVisible());
}

// A window whose close asks the user is given a stop of its own: a signal
// runs that one, never the close.
TEST(CloseRequests, StopSignalRunsTheStopGivenInsteadOfTheClose) {
    test::QtTestApp app;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    platform::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    QWidget window;
    std::vector<std::string> calls;
    CloseRequests requests(window, [&] { calls.push_back("close"); });
    requests.WatchStopSignals(readEnd.Get(), [&] { calls.push_back("stop"); });
    const signalfd_siginfo record{};
    ASSERT_EQ(::write(writeEnd.Get(), &record, sizeof record), static_cast<ssize_t>(sizeof record));
    QElapsedTimer t;
    t.start();
    while (calls.empty() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(calls, std::vector<std::string>{"stop"});
}

}  // namespace
}  // namespace ondalink::gui

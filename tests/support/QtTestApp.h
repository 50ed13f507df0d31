#pragma once

// The QApplication of a widget test. Header only, so that the shared test
// support stays free of Qt; only Qt test binaries include it.

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace ondalink::test {

// Offscreen: windows are drawn without any display, whatever DISPLAY says.
// OnDisplay: on the X display of DISPLAY (screenshot tests under xvfb-run).
enum class QtDisplay { Offscreen, OnDisplay };

// One QApplication for the life of the object: a member declared before the
// test's windows (so it goes after them), or one for a whole suite through
// CreateForSuite in SetUpTestSuite and DestroyForSuite in TearDownTestSuite,
// so it never outlives the test main. Closing the last window never quits
// it: the test decides when the application ends.
class QtTestApp {
public:
    explicit QtTestApp(QtDisplay display = QtDisplay::Offscreen) {
        if (display == QtDisplay::Offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    QtTestApp(const QtTestApp&) = delete;
    QtTestApp& operator=(const QtTestApp&) = delete;

    static void CreateForSuite(QtDisplay display = QtDisplay::Offscreen) {
        if (!suiteApp_) suiteApp_ = std::make_unique<QtTestApp>(display);
    }
    static void DestroyForSuite() { suiteApp_.reset(); }

private:
    static inline int argc_ = 1;
    static inline char name_[] = "ondalink-widget-test";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QtTestApp> suiteApp_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace ondalink::test

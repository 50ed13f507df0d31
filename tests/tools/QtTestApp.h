#pragma once

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace ondalink::test {

// The QApplication of a widget test suite: made in SetUpTestSuite, gone in
// TearDownTestSuite, so it never outlives the test main. With offscreen, the
// windows are drawn without any display, whatever DISPLAY says.
class TestApplication {
public:
    static void Create(bool offscreen) {
        if (offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void Destroy() { app_.reset(); }

private:
    static inline int argc_ = 1;
    static inline char name_[] = "ondalink-widget-test";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

}  // namespace ondalink::test

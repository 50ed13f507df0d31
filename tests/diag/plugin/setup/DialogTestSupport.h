#pragma once

// What the dialog tests share: the application, the fake host, the English
// texts and a picture of a widget in the build folder.

#include <gtest/gtest.h>
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <string>

#include "diag/plugin/setup/LangTexts.h"
#include "tests/diag/plugin/setup/FakeToolHost.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::plugin::test {

// Set (by the run under xvfb-run) to show the dialogs on the X display of
// DISPLAY and take the pictures from the screen, frame and all.
inline bool OnXDisplay() {
    return std::getenv("ONDALINK_PLUGIN_ON_DISPLAY") != nullptr && std::getenv("DISPLAY") != nullptr;
}

inline void CreateTestApp() {
    ondalink::test::QtTestApp::CreateForSuite(OnXDisplay() ? ondalink::test::QtDisplay::OnDisplay
                                                           : ondalink::test::QtDisplay::Offscreen);
}

// Saves a picture of widget as name.png in the build folder ("xvfb-" +
// name on the X display).
inline void GrabPicture(QWidget* widget, const std::string& name) {
    widget->show();
    QApplication::processEvents();
    QPixmap picture;
    std::string file = name;
    if (OnXDisplay()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
        QTest::qWait(100);
        QWidget* window = widget->window();
        picture = window->screen()->grabWindow(0, window->frameGeometry().x(), window->frameGeometry().y(),
                                               window->frameGeometry().width(), window->frameGeometry().height());
        file = "xvfb-" + name;
    } else {
        picture = widget->grab();
    }
    const QString path = QString(ONDALINK_SCREENSHOT_DIR) + "/" + QString::fromStdString(file) + ".png";
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateTestApp(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    static LangTexts English() { return LangTexts::FromFile(ONDALINK_LANGUAGE_FILE); }

    static void Grab(QWidget* widget, const std::string& name) { GrabPicture(widget, name); }

    FakeToolHost host;
};

}  // namespace ondalink::plugin::test

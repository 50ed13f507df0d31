#pragma once

// What the dialog tests share: the application, the fake host, the English
// texts and a picture of a widget in the build folder.

#include <gtest/gtest.h>
#include <QApplication>
#include <QWidget>
#include <string>

#include "diag/plugin/setup/LangTexts.h"
#include "tests/plugin/setup/FakeToolHost.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::plugin::test {

// Saves a picture of widget as name.png in the build folder.
inline void GrabPicture(QWidget* widget, const std::string& name) {
    widget->show();
    QApplication::processEvents();
    const QString path = QString(ONDALINK_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ondalink::test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    static LangTexts English() { return LangTexts::FromFile(ONDALINK_LANGUAGE_FILE); }

    static void Grab(QWidget* widget, const std::string& name) { GrabPicture(widget, name); }

    FakeToolHost host;
};

}  // namespace ondalink::plugin::test

// The link label and the auto-size panel, drawn offscreen.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include "gui/AuxCtrls.h"
#include "gui/UrlLabel.h"
#include "tests/support/QtTestApp.h"

namespace ondalink::gui {
namespace {

// The tests check colours and sizes at two levels: what a widget reports, and the pixels it draws
// when grabbed into an image. The link's colour rules are first run through a plain state object,
// then through real events on a label, alone and inside a toolbar. Panel sizes are compared with a
// size worked out separately from the font's metrics. The tests with widgets share one application
// per suite, and openers handed to labels only record, count or ignore the call.
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kPurple = 0x800080;

// This suite uses no fixture and creates no application, so the state object must work without
// one. The steps of a case build on each other: after enter (red) and a left release (purple),
// leave and enter both stay purple, since a visit outranks hovering. A right release takes even a
// visited link back to blue.
TEST(LinkLabelStateTest, MouseEventsInTurn) {
    using B = LinkLabelState::Button;
    struct Step {
        char event;  // e enter, l leave, L left release, R right release
        uint32_t colour;
        bool opens;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"hover and leave", {{'e', kRed, false}, {'l', kBlue, false}}},
        {"right click keeps blue and opens nothing", {{'e', kRed, false}, {'R', kBlue, false}, {'l', kBlue, false}}},
        {"left click stays active after leaving",
         {{'e', kRed, false}, {'L', kPurple, true}, {'l', kPurple, false}, {'e', kPurple, false}}},
        {"a right click after a visit takes the normal colour again", {{'L', kPurple, true}, {'R', kBlue, false}}},
    };
    for (const Case& c : cases) {
        LinkLabelState state;
        EXPECT_EQ(state.Current(), kBlue) << c.name;
        for (const Step& step : c.steps) {
            // Enter and leave return nothing, so this stays false for them and their steps must
            // expect false.
            bool opens = false;
            switch (step.event) {
                case 'e':
                    state.Enter();
                    break;
                case 'l':
                    state.Leave();
                    break;
                case 'L':
                    opens = state.Release(B::Left);
                    break;
                case 'R':
                    // Other stands for a button that isn't the left one; only a left release may
                    // ask for the link to be opened.
                    opens = state.Release(B::Other);
                    break;
            }
            EXPECT_EQ(state.Current(), step.colour) << c.name << " at " << step.event;
            EXPECT_EQ(opens, step.opens) << c.name << " at " << step.event;
        }
    }
}

class GuiUnits : public ::testing::Test {
protected:
    // LinkLabelTest inherits this pair, and the framework runs it once for each of the two suites,
    // so each suite gets an application of its own.
    static void SetUpTestSuite() { test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { test::QtTestApp::DestroyForSuite(); }
};

// A link label in a window, with a recording opener.
class LinkLabelTest : public GuiUnits {
protected:
    void SetUp() override {
        // The window is the parent and deletes the label; label_ is only a borrowed pointer.
        label_ = new TURLLabel(&window_);
        label_->setText("www.korvane.example");
        label_->SetUrl("https://www.korvane.example/");
        label_->SetOpener([this](const QString& url) { opened_.push_back(url.toStdString()); });
        QObject::connect(label_, &TURLLabel::clicked, [this] { ++clicks_; });
        label_->adjustSize();
        window_.resize(300, 60);
        window_.show();
    }

    // The event goes straight to the label and is handled before sendEvent returns, so a test can
    // check the colour on the next line. The real mouse pointer isn't moved.
    void Enter() {
        const QPointF at(2, 2);
        QEnterEvent event(at, at, label_->mapToGlobal(at));
        QApplication::sendEvent(label_, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(label_, &event);
    }
    // QColor::rgb() sets the top byte to the alpha, so opaque blue reads 0xFF0000FF; the mask
    // leaves 0x0000FF, which compares equal to kBlue.
    QRgb Colour() const { return label_->TextColor().rgb() & 0xFFFFFF; }

    QWidget window_;
    TURLLabel* label_ = nullptr;
    std::vector<std::string> opened_;
    int clicks_ = 0;
};

TEST_F(LinkLabelTest, StartsBlueUnderlinedAndPlain) {
    EXPECT_EQ(Colour(), kBlue);
    EXPECT_TRUE(label_->font().underline());
    EXPECT_EQ(label_->textFormat(), Qt::PlainText);
    EXPECT_EQ(label_->ColorMouseOver().rgb() & 0xFFFFFF, kRed);
    EXPECT_EQ(label_->ColorActive().rgb() & 0xFFFFFF, kPurple);
    Enter();
    EXPECT_EQ(Colour(), kRed);
    Leave();
    EXPECT_EQ(Colour(), kBlue);
}

TEST_F(LinkLabelTest, RightClickKeepsBlueAndOpensNothing) {
    Enter();
    QTest::mouseClick(label_, Qt::RightButton);
    // No leave was sent, so the label goes blue although the mouse still counts as being over it.
    EXPECT_EQ(Colour(), kBlue);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(clicks_, 0);
    EXPECT_FALSE(label_->Visited());
}

TEST_F(LinkLabelTest, LeftClickOpensTheUrlAndStaysActive) {
    // A colour unlike the default purple proves that the setter is what decides the visited
    // colour.
    label_->SetColorActive(QColor(0x12, 0x34, 0x56));
    Enter();
    QTest::mouseClick(label_, Qt::LeftButton);
    ASSERT_EQ(opened_, std::vector<std::string>{"https://www.korvane.example/"});
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(Colour(), 0x123456u);
    Leave();
    Enter();
    EXPECT_EQ(Colour(), 0x123456u);
    // The colour is what the label draws.
    const QImage shot = label_->grab().toImage();
    bool drawnActive = false;
    // Both loop conditions test the flag, so the scan ends at the first match. One exact pixel is
    // enough, since smoothed letter edges may hold only blends of the colour.
    for (int y = 0; y < shot.height() && !drawnActive; ++y) {
        for (int x = 0; x < shot.width() && !drawnActive; ++x) {
            drawnActive = (shot.pixel(x, y) & 0xFFFFFF) == 0x123456u;
        }
    }
    EXPECT_TRUE(drawnActive);
}

// True when the widget draws at least one pixel of exactly that colour
// (the underline is drawn solid).
bool DrawsColour(QWidget& widget, QRgb rgb) {
    // Grabbing renders the widget into an image, so this sees the colour really painted, whatever
    // the widget reports about itself.
    const QImage shot = widget.grab().toImage();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) == rgb) return true;
        }
    }
    return false;
}

// The web-link bar is a toolbar, whose children draw their text in the
// button text colour unless told otherwise: the link must still be drawn
// blue, red under the mouse, purple once clicked.
TEST_F(GuiUnits, LinkLabelInAToolBarDrawsItsColours) {
    QMainWindow window;
    QToolBar* bar = window.addToolBar("Info Bar");
    auto* link = new TURLLabel(bar);
    link->setText("www.korvane.example");
    link->SetOpener([](const QString&) {});
    bar->addWidget(link);
    window.resize(400, 120);
    window.show();
    QApplication::processEvents();
    struct Step {
        const char* name;
        std::function<void()> act;
        QRgb drawn;
    };
    const QPointF at(2, 2);
    // The steps act on one label in turn and keep its state. The click has to come last, because a
    // visited link no longer turns red or blue on enter and leave.
    const Step steps[] = {
        {"rest", [] {}, kBlue},
        {"enter",
         [&] {
             QEnterEvent event(at, at, link->mapToGlobal(at));
             QApplication::sendEvent(link, &event);
         },
         kRed},
        {"leave",
         [&] {
             QEvent event(QEvent::Leave);
             QApplication::sendEvent(link, &event);
         },
         kBlue},
        {"click", [&] { QTest::mouseClick(link, Qt::LeftButton); }, kPurple},
    };
    for (const Step& step : steps) {
        step.act();
        // The reported colour and the drawn one are checked apart: a toolbar's own text colour
        // could override the drawing while the label still reports the right value.
        EXPECT_EQ(link->TextColor().rgb() & 0xFFFFFF, step.drawn) << step.name;
        EXPECT_TRUE(DrawsColour(*link, step.drawn)) << step.name;
    }
    EXPECT_TRUE(window.grab().save("gui-link-in-toolbar.png"));
}

TEST_F(GuiUnits, LinkLabelWithoutUrlOpensNothing) {
    TURLLabel label;
    int opened = 0;
    label.SetOpener([&](const QString&) { ++opened; });
    label.show();
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opened, 0);
    // The click marks the link visited even though there was no address to pass to the opener.
    EXPECT_TRUE(label.Visited());
}

// The panel's width and height from the caption with a blank on each side.
QSize Expected(const TAutoSizePanel& panel, const QString& caption) {
    // The metrics come from the panel's current font, so the result stays right after a font
    // change. The blanks are measured together with the caption, and 4 pixels are added to both
    // width and height. A change to the panel's own sizing rule must be repeated here.
    const QFontMetrics metrics(panel.font());
    return QSize(metrics.horizontalAdvance(" " + caption + " ") + 4, metrics.height() + 4);
}

TEST_F(GuiUnits, AutoSizePanelFollowsItsCaption) {
    QWidget bar;
    auto* layout = new QHBoxLayout(&bar);
    auto* panel = new TAutoSizePanel;
    layout->addWidget(panel);
    // The stretch takes the width left over in the bar, so the panel isn't widened to fill it.
    layout->addStretch();
    panel->SetAutoSize(true);
    bar.show();

    struct Case {
        const char* caption;
    } cases[] = {{"No UPS Server connected"}, {"Connected to this computer and a much longer text"}, {"UPS"}, {""}};
    // The captions grow, then shrink, then become empty, so a panel that could only grow would
    // fail.
    for (const Case& c : cases) {
        panel->SetCaption(c.caption);
        // Layout changes are applied through posted events; without this the size could be read
        // before the layout has acted.
        QApplication::processEvents();
        EXPECT_EQ(panel->size(), Expected(*panel, c.caption)) << c.caption;
    }
    // An empty caption still leaves two blanks.
    EXPECT_GT(panel->width(), 4);
    EXPECT_EQ(panel->width(), QFontMetrics(panel->font()).horizontalAdvance("  ") + 4);
}

TEST_F(GuiUnits, AutoSizePanelOffKeepsItsSize) {
    TAutoSizePanel panel;
    panel.resize(50, 20);
    panel.show();
    panel.SetCaption("a caption much wider than fifty pixels");
    EXPECT_EQ(panel.size(), QSize(50, 20));
    // Turning the option on must fit the panel to the caption it already has, with no new
    // SetCaption.
    panel.SetAutoSize(true);
    EXPECT_EQ(panel.size(), Expected(panel, panel.Caption()));
    const QSize fitted = panel.size();
    panel.SetAutoSize(false);
    panel.SetCaption("x");
    // The caption "x" would need far less room, so an unchanged size shows that switching off
    // froze the fitted one.
    EXPECT_EQ(panel.size(), fitted);
}

TEST_F(GuiUnits, AutoSizePanelFitsAgainWhenItsFontChanges) {
    TAutoSizePanel panel;
    panel.SetCaption("Location: server room");
    panel.SetAutoSize(true);
    const QSize before = panel.size();
    QFont bigger = panel.font();
    // A font set in pixels reports a point size of -1, which can't be doubled, so its pixel size
    // is doubled instead.
    if (bigger.pointSize() > 0) {
        bigger.setPointSize(bigger.pointSize() * 2);
    } else {
        bigger.setPixelSize(bigger.pixelSize() * 2);
    }
    panel.setFont(bigger);
    EXPECT_EQ(panel.size(), Expected(panel, panel.Caption()));
    EXPECT_GT(panel.width(), before.width());
    EXPECT_GT(panel.height(), before.height());
}

TEST_F(GuiUnits, AutoSizePanelDrawsItsCaptionAsPlainText) {
    TAutoSizePanel panel;
    panel.SetAutoSize(true);
    panel.SetCaption("<b>UPS</b>");
    panel.show();
    // The tags count towards the width as ordinary characters; read as markup, the text would be
    // only "UPS" and much narrower.
    EXPECT_EQ(panel.size(), Expected(panel, "<b>UPS</b>"));
    const QImage shot = panel.grab().toImage();
    ASSERT_EQ(shot.size(), panel.size());
    // Text pixels darker than the background lie inside the panel.
    int dark = 0;
    // The outer two pixels on each side are left out, so dark pixels at the edge can't pass for
    // text.
    for (int y = 2; y < shot.height() - 2; ++y) {
        for (int x = 2; x < shot.width() - 2; ++x) {
            // qGray runs from 0 for black to 255 for white, so below 100 is clearly dark.
            if (qGray(shot.pixel(x, y)) < 100) ++dark;
        }
    }
    EXPECT_GT(dark, 10);
}

// A connection bar and a web-link bar as the host lays them out, kept as
// gui-units.png in the test's build folder to be looked at.
TEST_F(GuiUnits, ConnectionBarPicture) {
    QWidget bar;
    bar.setStyleSheet("background: #ECE9D8");
    auto* layout = new QHBoxLayout(&bar);
    const char* captions[] = {"Connected to this computer", "Location: server room", "UPS: Brisa 1000"};
    std::vector<TAutoSizePanel*> panels;
    for (const char* caption : captions) {
        auto* panel = new TAutoSizePanel;
        panel->setStyleSheet("background: #FFFBE6");
        panel->SetAutoSize(true);
        panel->SetCaption(caption);
        // Adding a panel to the layout makes the bar its parent and owner; the vector only keeps
        // pointers for the size check.
        layout->addWidget(panel);
        panels.push_back(panel);
    }
    auto* link = new TURLLabel;
    link->setText("www.korvane.example");
    link->SetOpener([](const QString&) {});
    layout->addWidget(link);
    layout->addStretch();
    bar.resize(720, 40);
    bar.show();
    QApplication::processEvents();
    // Checked after the layout has run, so this also shows that the bar neither stretched nor
    // squeezed the panels.
    for (TAutoSizePanel* panel : panels) {
        EXPECT_EQ(panel->size(), Expected(*panel, panel->Caption()));
    }
    const QImage shot = bar.grab().toImage();
    // The name is relative, so the picture lands in the working directory, and the test fails if
    // it can't be written.
    EXPECT_TRUE(shot.save("gui-units.png"));
}

}  // namespace
}  // namespace ondalink::gui

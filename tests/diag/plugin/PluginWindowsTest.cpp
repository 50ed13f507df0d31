// The plug-in's windows, drawn offscreen inside a fake host's MDI area with
// the shipped English texts: what each shows for its reply, the invalid
// display, blinking and time-out, the popup menus, the text window's
// commands, and a picture of every window (plugin-*.png in the test's
// build folder).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTextEdit>

#include "common/Constants.h"
#include "diag/plugin/ExportActions.h"
#include "diag/plugin/MenuTables.h"
#include "diag/plugin/RowForms.h"
#include "diag/plugin/UpsMainForm.h"
#include "diag/plugin/UpsTextForm.h"
#include "diag/plugin/VoGraph.h"
#include "platform/Clock.h"
#include "tests/diag/plugin/FakeHostApi.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace ondalink::plugin {
namespace {

using Strings = std::vector<std::string>;

// CreateChild takes a plain function pointer, so the close callback cannot capture the fixture and
// has to write to this namespace-scope list. The list outlives a test, which is why SetUp empties
// it.
std::vector<std::string> closedCaptions;
void RecordClose(const char* caption) {
    closedCaptions.emplace_back(caption);
}

// Without ONDALINK_SOURCE_DIR the path is relative to the current directory, so the tests must
// then be started from the source root.
std::string LanguageFile() {
    const char* source = std::getenv("ONDALINK_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/install/languages/English.lng";
}

std::string Text(const QLabel* label) {
    return label->text().toStdString();
}

// Builds a reply line from 32 voltage samples followed by current samples, whose index starts
// again at 0. Values are rounded to whole numbers: a voltage of 325 * sin(2 * pi * n / 32) gives 0
// for n = 0 and 63 for n = 1. Passing fewer than 64 fields cuts samples off the end of the
// current.
std::string WaveReply(int code, const std::function<double(int)>& voltage, const std::function<double(int)>& current,
                      int fields = 64) {
    std::string line = "<|" + std::to_string(code);
    for (int n = 0; n < fields; ++n) {
        const double v = n < 32 ? voltage(n) : current(n - 32);
        line += "|" + std::to_string(static_cast<long>(std::lround(v)));
    }
    return line + "|>";
}

// One Qt application serves the whole suite, while host, context and clock are new for each test.
// Tests open windows through Open, feed them replies through Deliver, and then read both the
// window and what the fake host recorded.
class PluginWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ondalink::test::QtTestApp::CreateForSuite(); }
    static void TearDownTestSuite() { ondalink::test::QtTestApp::DestroyForSuite(); }

    void SetUp() override {
        closedCaptions.clear();
        host = std::make_unique<test::FakeHostApi>();
        context = std::make_unique<PluginContext>(std::make_unique<LangFileTexts>(LanguageFile()), PluginSettings{}, "",
                                                  clock);
    }
    // The order matters. Closed windows are destroyed by deferred-delete events, so these are
    // flushed while host and context still exist. The second flush handles deletions left over
    // from destroying the host, and the context goes last because the windows were created with a
    // reference to it.
    void TearDown() override {
        host->MdiArea()->closeAllSubWindows();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        context.reset();
    }

    // Creates the window the way a host would, then finds the form inside the returned widget.
    // ASSERT macros need a void function, so failures are reported with EXPECT and a null result;
    // callers check for null before using the form. A form of another type than the one asked for
    // also gives null.
    template <class Form>
    Form* Open(int index) {
        pluginapi::PluginWindow* window = CreateChild(*context, host.get(), &RecordClose, index);
        EXPECT_NE(window, nullptr) << index;
        if (window == nullptr) return nullptr;
        auto* form = dynamic_cast<Form*>(PluginContext::FormOf(window->Widget()));
        EXPECT_NE(form, nullptr);
        QApplication::processEvents();
        return form;
    }
    // Events are processed after the delivery, so queued work caused by the reply has run before a
    // test looks at the window.
    void Deliver(const std::string& line) {
        host->Deliver(*context, line);
        QApplication::processEvents();
    }
    // The picture of the window with its MDI frame, kept for a person to
    // look at.
    static void Shoot(QWidget* form, const std::string& name) {
        // For a window opened through the host the parent is the MDI subwindow, so the picture
        // includes title bar and border. A form without a parent is grabbed by itself.
        QWidget* frame = form->parentWidget() != nullptr ? form->parentWidget() : form;
        QApplication::processEvents();
        EXPECT_TRUE(frame->grab().save(QString::fromStdString("plugin-" + name + ".png")));
    }
    static QColor Red() { return QColor(255, 0, 0); }

    // Declared before the context, so it is destroyed after it. The context is given this clock at
    // construction, and advancing it later changes what the windows see.
    platform::FakeClock clock;
    std::unique_ptr<test::FakeHostApi> host;
    std::unique_ptr<PluginContext> context;
};

TEST_F(PluginWindowsTest, MainWindowShowsStatusFaultAutonomyAndBars) {
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    // Opening the window is enough to send its request; no tick or key is needed.
    EXPECT_EQ(host->requests, Strings{"<|101|>"});
    EXPECT_EQ(main->windowTitle().toStdString(), "UPS Main Data");
    EXPECT_EQ(context->Core().Children().At(kUpsMain), main);
    ASSERT_EQ(main->ValueControlCount(), 3u);
    EXPECT_EQ(Text(main->Bar(0).ValueBox), "???");
    EXPECT_EQ(main->ValueColor(0), Red());

    // Traced through the fields: status 1 is "On battery", fault 3 is "Battery fault", 555 is
    // tenths of a percent (55.5 %), 35 is whole degrees, 3725 is seconds (3600 + 2 * 60 + 5, so 1
    // h 02 m 05 s) and 1000 is again tenths (100 %).
    Deliver("<|101|1|3|555|35|3725|1000|0|>");
    EXPECT_EQ(Text(main->StatusPanel()), "On battery");
    EXPECT_EQ(main->StatusPanel()->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_EQ(Text(main->FaultText()), "Battery fault");
    EXPECT_TRUE(main->AlarmPictureShown());
    EXPECT_FALSE(main->OkPictureShown());
    EXPECT_EQ(Text(main->AutonomyPanel()), "1 h  02 m  05 s");
    EXPECT_EQ(Text(main->Bar(0).ValueBox), " 55.5 % ");
    EXPECT_EQ(Text(main->Bar(1).ValueBox),
              " 35 \u00BA"
              "C ");
    EXPECT_EQ(Text(main->Bar(2).ValueBox), " 100 % ");
    EXPECT_FALSE(main->InvalidShown());
    EXPECT_EQ(main->ValueColor(0), QColor(Qt::black));
    // The load bar's cover leaves 55.5 % of the picture visible.
    const QRect client = main->Bar(0).BarPanel->contentsRect();
    // The frame width cancels out, so the cover starts at 55.5 % of the inner width. With a width
    // of 200 and a frame of 1, the cover is 200 + 1 - 111 = 90 wide and its left edge is at 200 -
    // 90 + 1 = 111.
    EXPECT_EQ(main->Bar(0).CoverPanel->geometry().left(),
              client.width() - (client.width() + main->Bar(0).BarPanel->frameWidth() - client.width() * 555 / 1000) +
                  main->Bar(0).BarPanel->frameWidth());
    Shoot(main, "main");

    // Lines that are not framed or carry no code change nothing.
    for (const char* bad : {"101|7|0", "<|0|7|>", "<|x|7|>", "<||>", ""}) {
        // The line goes straight to the window, past the host's own delivery. Code 0 and a code
        // that is not a number count as no code, so the fields of the last good reply must stay
        // readable.
        main->HostMessage(pluginapi::WindowMessage::ReplyLine, bad);
        EXPECT_EQ(main->ReplyCode(), 101) << bad;
        EXPECT_EQ(main->Field(1), "1") << bad;
    }
    EXPECT_EQ(Text(main->StatusPanel()), "On battery");

    Deliver("<|101|7|0|&|-3|&|1000|0|>");
    EXPECT_EQ(Text(main->StatusPanel()), "Unknown = <7>");
    EXPECT_EQ(main->StatusPanel()->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(main->OkPictureShown());
    EXPECT_EQ(Text(main->Bar(0).ValueBox), " ??? ");
    EXPECT_EQ(Text(main->Bar(1).ValueBox),
              " -3 \u00BA"
              "C ");
    EXPECT_EQ(Text(main->AutonomyPanel()), "Unknown");
}

// The colour at each end of a bar's picture: load and temperature turn red at
// the top of their range, the battery charge is red when empty and green when
// full, so that a full battery does not look alarming.
TEST_F(PluginWindowsTest, BarColoursPutTheAlarmAtTheBadEnd) {
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    Deliver("<|101|0|0|1000|80|3725|1000|0|>");
    Shoot(main, "main-full-bars");
    // The limits are loose so that the ends of a gradient still count as red or green without
    // matching an exact shade.
    const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60; };
    const auto isGreen = [](QColor c) { return c.green() > 150 && c.red() < 60; };
    struct BarCase {
        const char* name;
        size_t bar;
        bool redWhenFull;
    } cases[] = {{"load", 0, true}, {"temperature", 1, true}, {"battery charge", 2, false}};
    for (const BarCase& c : cases) {
        const auto* pictureLabel = main->Bar(c.bar).BarPanel->findChild<QLabel*>();
        ASSERT_NE(pictureLabel, nullptr) << c.name;
        // The colours are read from the label's own pixmap, not from a screen grab, so the cover
        // panel that hides part of the bar cannot affect them. The samples lie one pixel inside
        // each end, at half height.
        const QImage picture = pictureLabel->pixmap().toImage();
        ASSERT_FALSE(picture.isNull()) << c.name;
        const QColor empty = picture.pixelColor(1, picture.height() / 2);
        const QColor full = picture.pixelColor(picture.width() - 2, picture.height() / 2);
        EXPECT_TRUE(c.redWhenFull ? isGreen(empty) : isRed(empty))
            << c.name << " empty end: " << empty.name().toStdString();
        EXPECT_TRUE(c.redWhenFull ? isRed(full) : isGreen(full))
            << c.name << " full end: " << full.name().toStdString();
    }
}

TEST_F(PluginWindowsTest, OneOutstandingRequestF5AndTimeOut) {
    auto* output = Open<TVoOutDataChild>(kUpsOutput);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(host->requests, Strings{"<|102|>"});
    // The request sent on opening is still unanswered, so neither a direct call nor F5 may send
    // another. The count therefore stays at 1.
    output->RequestData();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(output, &f5);
    EXPECT_EQ(host->requests.size(), 1u);
    EXPECT_TRUE(output->InvalidShown());
    EXPECT_EQ(output->ValueColor(0), Red());

    // The time-out gives the request up: colours back, "???" stays, and the
    // next request goes out.
    clock.AdvanceMs(15000);
    output->Tick();
    EXPECT_TRUE(output->RequestOutstanding());
    clock.AdvanceMs(1);
    // A null override means that no window is active, so this tick does not blink and the colour
    // checked below comes from the time-out alone.
    host->activeOverride = nullptr;
    output->Tick();
    EXPECT_FALSE(output->RequestOutstanding());
    EXPECT_EQ(Text(output->ValueBox(0)), "???");
    EXPECT_EQ(output->ValueColor(0), QColor(Qt::black));
    output->RequestData();
    EXPECT_EQ(host->requests.size(), 2u);
}

TEST_F(PluginWindowsTest, OnlyTheActiveWindowBlinksAndLine500StopsIt) {
    auto* battery = Open<TVoBatteryChild>(kUpsBattery);
    ASSERT_NE(battery, nullptr);
    // With no active window a tick leaves the colour at red. Once this window's MDI frame is the
    // active one, each tick swaps red and grey.
    host->activeOverride = nullptr;
    battery->Tick();
    EXPECT_EQ(battery->ValueColor(0), Red());
    host->activeOverride = battery->parentWidget();
    battery->Tick();
    EXPECT_EQ(battery->ValueColor(0), QColor(128, 128, 128));
    battery->Tick();
    EXPECT_EQ(battery->ValueColor(0), Red());
    Deliver("<|500|>");
    EXPECT_FALSE(battery->InvalidShown());
    EXPECT_FALSE(battery->RequestOutstanding());
    battery->Tick();
    EXPECT_EQ(battery->ValueColor(0), QColor(Qt::black));
}

TEST_F(PluginWindowsTest, RowWindowsShowTheirReplies) {
    // Rows count from 0. Some shown values are derived: 5400 seconds become 1 h 30 m, and 90061
    // seconds become 25 h 01 m 01 s because hours are not carried into days. The hardware reply
    // holds 380 without a sign, and the window adds the minus.
    struct Case {
        int index;
        const char* name;
        const char* request;
        const char* reply;
        size_t row;
        const char* shown;
    } cases[] = {
        {kUpsInput, "input", "<|103|>", "<|103|2305|1800|2000|87|120|&|1|0|1|0|>", 0, " 2305 V "},
        {kUpsOutput, "output", "<|102|>", "<|102|230|700|800|35|120|1|0|0|2|0|1|50|>", 5, " 60 Hz "},
        {kUpsBattery, "battery", "<|106|>", "<|106|2712|2350|2100|1|0|0|5400|1|>", 6, " 1 h  30 m  00 s "},
        {kUpsHardware, "hardware", "<|108|>", "<|108|2|17|230|5|230|4|380|380|>", 3, " -380 V "},
        {kUpsHistory, "history", "<|107|>", "<|107|90061|3600|12|3|&|0|>", 0, " 25 h  01 m  01 s "},
    };
    for (const Case& c : cases) {
        // Windows from earlier cases stay open, so the list is emptied to leave just the request
        // that opening this one sends.
        host->requests.clear();
        auto* form = Open<TRowsForm>(c.index);
        ASSERT_NE(form, nullptr) << c.name;
        EXPECT_EQ(host->requests, Strings{c.request}) << c.name;
        Deliver(c.reply);
        EXPECT_EQ(Text(form->ValueBox(c.row)), c.shown) << c.name;
        EXPECT_FALSE(form->InvalidShown()) << c.name;
        EXPECT_FALSE(form->CaptionLabel(c.row)->text().isEmpty()) << c.name;
        Shoot(form, c.name);
    }
    // The hardware window from the loop is still open and is found again through the children
    // table. Field 17 of its reply is an index into the module fault names. Row 4 is hidden but
    // still gets its text, so hiding a row must not stop it from being filled.
    auto* hardware = dynamic_cast<TRowsForm*>(context->Core().Children().At(kUpsHardware));
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(Text(hardware->ValueBox(1)), " " + std::string(ModuleFaultNames[17]) + " ");
    EXPECT_TRUE(hardware->ValueBox(4)->isHidden());
    EXPECT_EQ(Text(hardware->ValueBox(4)), " 230 ");
}

TEST_F(PluginWindowsTest, WaveformWindowsDrawTheirOwnReply) {
    auto* output = Open<TVoGraphChild>(kUpsOutputWaveforms);
    ASSERT_NE(output, nullptr);
    // A waveform window sends two requests: 100 for the general data, from which it takes the
    // current scale, and then its own samples.
    EXPECT_EQ(host->requests, (Strings{"<|100|>", "<|104|>"}));
    EXPECT_EQ(output->windowTitle().toStdString(), "Output Waveforms");
    Deliver("<|100|Brisa 1000|Brisa|4|700|1000|1.0|123|Pirnet.so|1|Lab||>");
    EXPECT_EQ(output->CurrentScale(), 4);
    // The output axis reaches 15 A per module in four steps: 4 * 15 = 60, and 60 / 4 = 15.
    EXPECT_DOUBLE_EQ(output->Chart()->CurrentAxisRange().maximum, 60);
    EXPECT_DOUBLE_EQ(output->Chart()->CurrentAxisRange().step, 15);
    Deliver("<|100|Brisa 1000|Brisa|2|700|1000|1.0|123|Pirnet.so|1|Lab||>");
    EXPECT_EQ(output->CurrentScale(), 4);  // known once

    const auto sine = [](int n) { return 325 * std::sin(2 * std::numbers::pi * n / 32); };
    // The reply carries current in tenths of an ampere, so a peak of 150 is drawn as 15 A. The
    // shift of 0.5 radian makes the current lag the voltage.
    const auto current = [](int n) { return 150 * std::sin(2 * std::numbers::pi * n / 32 - 0.5); };
    Deliver(WaveReply(105, sine, current));  // the input's reply: not this window's
    EXPECT_TRUE(output->Chart()->Empty());
    Deliver(WaveReply(104, sine, current));
    EXPECT_FALSE(output->Chart()->Empty());
    // This point lies a quarter period in, where sample 8 is sent. The voltage there is 325. The
    // current is 150 * cos(0.5) = 131.6, sent as 132 and drawn as 13.2 A against an exact 13.16 A,
    // so the tolerances cover the rounding.
    EXPECT_NEAR(output->VoltageCurve()[4096], 325, 1.0);
    EXPECT_NEAR(output->CurrentCurve()[4096], 15 * std::cos(0.5), 0.2);
    EXPECT_FALSE(output->InvalidShown());
    Shoot(output, "output-waveforms");

    host->requests.clear();
    auto* input = Open<TVoGraphChild>(kUpsInputWaveforms);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(host->requests, (Strings{"<|100|>", "<|105|>"}));
    Deliver("<|100|Brisa 1000|Brisa|0|700|1000|1.0|123|Pirnet.so|1|Lab||>");
    EXPECT_DOUBLE_EQ(input->Chart()->CurrentAxisRange().maximum, 7.5);  // no modules: one
    // With 63 fields the last current sample is missing, and the window draws nothing rather than
    // a partial curve.
    Deliver(WaveReply(105, sine, current, 63));
    EXPECT_TRUE(input->Chart()->Empty());
    Deliver(WaveReply(105, sine, current));
    EXPECT_FALSE(input->Chart()->Empty());
    Shoot(input, "input-waveforms");
}

// Three output modules: 45 A with a step of 11.25 A, which the labels show
// rounded half away from zero (11.3 A, 33.8 A), as the picture shows.
TEST_F(PluginWindowsTest, CurrentAxisOfThreeModulesInTenths) {
    auto* output = Open<TVoGraphChild>(kUpsOutputWaveforms);
    ASSERT_NE(output, nullptr);
    Deliver("<|100|Brisa 1000|Brisa|3|700|1000|1.0|123|Pirnet.so|1|Lab||>");
    EXPECT_DOUBLE_EQ(output->Chart()->CurrentAxisRange().step, 11.25);
    const auto sine = [](int n) { return 325 * std::sin(2 * std::numbers::pi * n / 32); };
    // A peak of 300 tenths is 30 A, which fits the 45 A axis.
    const auto current = [](int n) { return 300 * std::sin(2 * std::numbers::pi * n / 32 - 0.5); };
    Deliver(WaveReply(104, sine, current));
    ASSERT_FALSE(output->Chart()->Empty());
    // This is the MDI frame, the same widget that Shoot grabs, so the picture is taken at this
    // size.
    output->parentWidget()->resize(700, 480);
    Shoot(output, "output-waveforms-3-modules");
}

TEST_F(PluginWindowsTest, EventsWindowSavesMailsAndFollowsActivation) {
    auto* events = Open<TUpsEventsChild>(kUpsEvents);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(host->requests, Strings{"<|109|>"});
    // Three events arrive but two lines are expected. The second has "&" for date and time and
    // shows just its text; the third, with code 40, gives no line.
    Deliver("<|109|3|01/02/09,10:30,3|&,&,5|17/12/26,09:15,40|>");
    const Strings lines{"01/02/09 10:30 " + std::string(EventCodeText(3)), std::string(EventCodeText(5))};
    EXPECT_EQ(events->Lines(), lines);
    EXPECT_EQ(events->Memo()->palette().color(QPalette::Text), QColor(0, 0, 255));
    Shoot(events, "events");

    ondalink::test::TempDir dir("events");
    const std::string saved = dir.File("out.txt");
    events->HostMessage(pluginapi::WindowMessage::SaveToFile, saved);
    // Binary mode keeps the line ends as written, so the comparison can see the "\r\n" after each
    // line, including the last.
    std::ifstream in(saved, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), lines[0] + "\r\n" + lines[1] + "\r\n");

    events->HostMessage(pluginapi::WindowMessage::SendMail, "");
    ASSERT_EQ(host->mails.size(), 1u);
    EXPECT_EQ(host->mails[0].shownName, "Events");
    EXPECT_EQ(host->mails[0].subject, "Ondalink - Events");
    EXPECT_FALSE(std::filesystem::exists(host->mails[0].file));  // the temporary file is gone
    // When the host refuses the mail, the window reports it in one message box that names the
    // window.
    host->mailAccepted = false;
    events->HostMessage(pluginapi::WindowMessage::SendMail, "");
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_NE(host->boxes[0].find("\"Events\" could not be sent"), std::string::npos);

    // Printing shows the hourglass while it runs.
    events->HostMessage(pluginapi::WindowMessage::Print, "");
    // The list is compared as a whole and has not been cleared since SetUp, so this also shows
    // that saving and mailing left the cursor alone.
    EXPECT_EQ(host->cursors, (std::vector<int>{kCursorHourGlass, kCursorDefault}));

    // An empty list and an unavailable one are told apart: a count of 0 shows "None", while "&"
    // shows "Not available".
    Deliver("<|109|0|>");
    EXPECT_EQ(events->Lines(), Strings{"None"});
    Deliver("<|109|&|>");
    EXPECT_EQ(events->Lines(), Strings{"Not available"});

    // Switching to another window and back.
    auto* history = Open<TVoHistoryChild>(kUpsHistory);
    ASSERT_NE(history, nullptr);
    // Opening the history window already changed the activation, so those entries are dropped.
    // What remains is one enable when the events window becomes active and one disable when it
    // loses activation.
    host->itemStates.clear();
    host->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(events->parentWidget()));
    QApplication::processEvents();
    host->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(history->parentWidget()));
    QApplication::processEvents();
    EXPECT_EQ(host->itemStates,
              (std::vector<test::ItemState>{
                  {pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, true},
                  {pluginapi::MenuTag::FileCommands, 200, pluginapi::ItemStateMode::Enabled, false}}));
}

TEST_F(PluginWindowsTest, PopupMenusCarryTheHostsTags) {
    // Menu entries are identified by their "Tag" property, and separators carry -1, so one list
    // checks both order and grouping.
    auto tags = [](const QMenu* menu) {
        std::vector<int> result;
        for (QAction* a : menu->actions()) result.push_back(a->property("Tag").toInt());
        return result;
    };
    const std::vector<int> common{300, -1, 400, -1, 211, 212, -1, 804, 805, 807, 808, -1, 811};
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->PopupMenu()->objectName(), "PopupMenu");
    EXPECT_EQ(tags(main->PopupMenu()), common);
    QMenu* ups = main->PopupMenu()->actions()[0]->menu();
    ASSERT_NE(ups, nullptr);
    EXPECT_EQ(tags(ups), (std::vector<int>{1, 2, 3, 4, 5, -1, 7, 8, -1, 10, 11}));
    EXPECT_EQ(ups->actions()[1]->text().toStdString(), "UPS &Input Data");
    EXPECT_EQ(ups->actions()[1]->statusTip().toStdString(), "Measures of the UPS input");

    // Hints of the popup's items and of the window's controls reach the
    // host's status bar.
    host->statusTexts.clear();
    // The signal is emitted directly, which stands for the mouse passing over the item without the
    // menu being shown.
    emit ups->hovered(ups->actions()[1]);
    QStatusTipEvent tip("Value of the load");
    QApplication::sendEvent(main->Bar(0).ValueBox, &tip);
    EXPECT_EQ(host->statusTexts, (Strings{"Measures of the UPS input", "Value of the load"}));

    auto* events = Open<TUpsEventsChild>(kUpsEvents);
    ASSERT_NE(events, nullptr);
    // A text window puts three commands and a separator in front of the common items. That moves
    // the Tools menu from position 2 to position 6, which the loop below relies on.
    std::vector<int> textTags{203, 205, 206, -1};
    textTags.insert(textTags.end(), common.begin(), common.end());
    EXPECT_EQ(tags(events->PopupMenu()), textTags);

    // The buzzer state reaches every window's Tools item 3, and the
    // autonomy test item goes grey when the UPS cannot run it.
    Deliver("<|110|1|>");
    Deliver("<|101|0|0|50|35|1200|100|&|>");
    // The two forms have different types, so the element type is spelled out as their common base.
    for (TUpsForm* form : std::initializer_list<TUpsForm*>{main, events}) {
        QMenu* tools = form->PopupMenu()->actions()[form == events ? 6 : 2]->menu();
        ASSERT_NE(tools, nullptr);
        EXPECT_TRUE(tools->actions()[2]->isChecked());
        EXPECT_FALSE(tools->actions()[5]->isEnabled());
    }
    // A window made afterwards starts with both states.
    auto* later = Open<TVoBatteryChild>(kUpsBattery);
    QMenu* tools = later->PopupMenu()->actions()[2]->menu();
    EXPECT_TRUE(tools->actions()[2]->isChecked());
    EXPECT_FALSE(tools->actions()[5]->isEnabled());
}

TEST_F(PluginWindowsTest, WithoutLanguageFileThereIsNoPopup) {
    // The context is replaced before a window is open, because windows keep using the context they
    // were created with.
    context = std::make_unique<PluginContext>(std::make_unique<TableTexts>(), PluginSettings{}, "", clock);
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->PopupMenu()->actions().isEmpty());
    EXPECT_TRUE(main->windowTitle().isEmpty());
    Deliver("<|101|0|0|500|30|600|900|0|>");
    EXPECT_EQ(Text(main->StatusPanel()), "??? = <0>");
}

TEST_F(PluginWindowsTest, ClosingLeavesTheTableAndCallsBack) {
    auto* first = Open<TVoHistoryChild>(kUpsHistory);
    ASSERT_NE(first, nullptr);
    // Indices 6 and 9 are the separator positions of the UPS menu, and 12 lies past its last
    // entry, 11. These calls must return null without touching the table or calling the close
    // callback, which the checks below confirm.
    EXPECT_EQ(CreateChild(*context, host.get(), &RecordClose, 6), nullptr);
    EXPECT_EQ(CreateChild(*context, host.get(), &RecordClose, 9), nullptr);
    EXPECT_EQ(CreateChild(*context, host.get(), &RecordClose, 12), nullptr);
    EXPECT_EQ(context->Core().Children().At(kUpsHistory), first);
    first->parentWidget()->close();
    // Closing leaves the actual deletion to an event, so that event is flushed before the table is
    // read.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(context->Core().Children().At(kUpsHistory), nullptr);
    EXPECT_EQ(closedCaptions, Strings{"History"});
    EXPECT_TRUE(host->MdiArea()->subWindowList().isEmpty());
}

TEST_F(PluginWindowsTest, MainTickRefreshesTheActiveWindowWithoutTheInvalidDisplay) {
    auto* input = Open<TVoInDataChild>(kUpsInput);
    ASSERT_NE(input, nullptr);
    // The reply ends the request sent on opening. Without it the window would still be waiting,
    // and the tick could not send a new one.
    Deliver("<|103|2305|1800|2000|87|120|&|1|0|1|0|>");
    host->activeOverride = input->parentWidget();
    host->requests.clear();
    clock.AdvanceMs(5000);
    context->Core().MainTick();
    // The tick asks for the active window's data first and then sends request 110, whose reply
    // carries the buzzer state. The old value stays in view meanwhile, unlike after F5.
    EXPECT_EQ(host->requests, (Strings{"<|103|>", "<|110|>"}));
    EXPECT_EQ(Text(input->ValueBox(0)), " 2305 V ");
    EXPECT_FALSE(input->InvalidShown());
}

TEST_F(PluginWindowsTest, MenuImagesComeFromTheResourceFileByTag) {
    context = std::make_unique<PluginContext>(std::make_unique<LangFileTexts>(LanguageFile()), PluginSettings{},
                                              ONDALINK_TEST_MENU_IMAGES, clock);
    EXPECT_TRUE(context->Images().Available());
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    std::map<int, bool> hasIcon;
    for (QAction* a : main->PopupMenu()->actions()) hasIcon[a->property("Tag").toInt()] = !a->icon().isNull();
    EXPECT_TRUE(hasIcon[300]);
    EXPECT_TRUE(hasIcon[211]);
    EXPECT_FALSE(hasIcon[400]);
    EXPECT_FALSE(hasIcon[212]);
    // Magenta is transparent.
    const QImage image = context->Images().Icon(300).pixmap(16, 16).toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(8, 8)), 255);
    // Nothing of the file stays registered once the library state is gone.
    host->MdiArea()->closeAllSubWindows();
    // The windows must be destroyed before the context they use is reset. The check after that
    // looks up a Qt resource path, which exists just while the resource file is registered.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    context.reset();
    EXPECT_FALSE(QFile::exists(":/ondalink-plugin-images/BMP_300"));
    // A resource file that cannot be loaded is not an error: icons are simply null.
    context =
        std::make_unique<PluginContext>(std::make_unique<TableTexts>(), PluginSettings{}, "/nonexistent.rcc", clock);
    EXPECT_FALSE(context->Images().Available());
    EXPECT_TRUE(context->Images().Icon(300).isNull());
}

// A tool dialog of two pages: its popup picks the page, the page in view is
// checked, and the host's disconnect closes it with the default cursor.
TEST_F(PluginWindowsTest, DialogPopupSelectsPagesAndDisconnectCloses) {
    // The dialog takes ownership of the tab widget through setParent. The popup is built from the
    // pages before the check marks are set, because SyncPageItems needs the items to exist.
    class PagesDialog : public TUpsChildDlg {
    public:
        PagesDialog(PluginContext& context, QTabWidget* pages) : TUpsChildDlg(context, pages) {
            pages->setParent(this);
            BuildPopupMenu();
            SyncPageItems();
        }
    };
    auto* pages = new QTabWidget;
    for (int tag : {10, 20}) {
        auto* page = new QWidget;
        page->setProperty("Tag", tag);
        pages->addTab(page, QString("Page %1").arg(tag));
    }
    // CreateChild is not used here, so the context has to be told which host to talk to.
    context->UseHost(host.get());
    auto* dialog = new PagesDialog(*context, pages);
    // With this attribute a close also destroys the dialog, which the QPointer below detects by
    // becoming null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QList<QAction*> items = dialog->PopupMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), "Page 10");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    items[1]->trigger();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    // The link works both ways: changing the page directly moves the check mark too, not just
    // choosing the item.
    pages->setCurrentIndex(0);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(dialog->IsDataWindow());
    QPointer<QWidget> alive(dialog);
    dialog->HostMessage(pluginapi::WindowMessage::Disconnected, "");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(host->cursors, std::vector<int>{kCursorDefault});
    EXPECT_TRUE(context->Core().Children().Empty());
}

// A host whose calls fail: nothing of it leaves the window's handlers.
TEST_F(PluginWindowsTest, HostFailuresStayInTheWindow) {
    auto* main = Open<TVoMainChild>(kUpsMain);
    ASSERT_NE(main, nullptr);
    host->failing = true;
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // The reply ends the opening request, so the F5 below really tries to send a new one and meets
    // the failing host.
    Deliver("<|101|0|0|500|30|600|900|0|>");
    EXPECT_NO_THROW(QApplication::sendEvent(main, &f5));
    QStatusTipEvent tip("hint");
    EXPECT_NO_THROW(QApplication::sendEvent(main->Bar(0).ValueBox, &tip));
    EXPECT_NO_THROW(emit main->PopupMenu()->hovered(main->PopupMenu()->actions()[0]));
    host->activeOverride = main->parentWidget();
    clock.AdvanceMs(6000);
    EXPECT_NO_THROW(context->Core().MainTick());
    host->failing = false;
    // F5 still switched to the invalid display although its request could not be posted.
    EXPECT_TRUE(main->InvalidShown());
}

}  // namespace
}  // namespace ondalink::plugin

#pragma once

// What the host's main window does outside the process (notices through the
// message box program, documents, the save and print dialogs, mail), and
// the defaults of each part; tests replace each part.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diag/host/NoticeGate.h"

class QPrinter;

namespace ondalink::host {

// What the window does outside the process; tests replace each part.
struct HostOutside {
    // Starts a non-blocking notice (the message box program); what tells
    // whether it is still shown, nothing when it could not be started or
    // is gone at once.
    std::function<std::unique_ptr<ShownNotice>(const std::string& text, int icon)> startNotice;
    // A notice that is gone at once (tests): used when startNotice is not set.
    std::function<void(const std::string& text, int icon)> notice;
    // Opens a help page or the web page.
    std::function<void(const std::string& fileOrAddress)> open;
    // The save dialog: the chosen name, nothing when cancelled.
    std::function<std::optional<std::string>(const QString& title, const QString& filter)> chooseSaveName;
    // The print dialog: true when confirmed (the printer is set up).
    std::function<bool(QPrinter& printer)> confirmPrint;
    // Mails a file; true when the mail program took it.
    std::function<bool(const std::string& file, const std::string& shownName, const std::string& subject)> mail;
};

// outside with every part it leaves unset filled in: notices through the
// installation's message box program (or the plain notice a test gave), the
// desktop's document opener, the save and print dialogs, the suite's mail.
HostOutside WithDefaults(HostOutside outside, const std::string& installFolder);

// A notice that is not shown goes to stderr, one line, CR as a blank.
void WriteNoticeToStderr(const char* why, const std::string& text);

}  // namespace ondalink::host

#pragma once

// At most one non-blocking notice of each kind on the desktop at a time.
// Each notice is a process of its own (the message box program), started
// by what the server says: a server whose UPS link flaps, or one that sends
// lost and back on purpose, would otherwise fill the desktop with boxes. A
// notice offered while one of its kind is still shown is not shown; its
// text is logged instead, so every notice is shown or logged once.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ondalink::host {

// The kinds of notices the host shows.
enum class NoticeKind {
    ConnectionLost,
    UpsLost,
    UpsRestored,
    Connected,
    ShutdownAccepted,
    PluginError,
    PluginWarning,
    PluginInformation,
};

// The plug-in's notices, one kind per icon (16, 48, anything else).
NoticeKind PluginNoticeKind(int icon);

// A notice that was started, as its shower sees it.
class ShownNotice {
public:
    virtual ~ShownNotice() = default;
    // True while the notice is still on the desktop.
    virtual bool Showing() const = 0;
};

class NoticeGate {
public:
    // Starts a notice; nothing when it could not be shown.
    using Show = std::function<std::unique_ptr<ShownNotice>(const std::string& text, int icon)>;
    // Records a notice that was not shown.
    using Log = std::function<void(const std::string& text)>;

    NoticeGate(Show show, Log log) : show_(std::move(show)), log_(std::move(log)) {}

    // Shows the notice unless one of its kind is still shown; then logs it.
    // True when it was shown.
    bool Offer(NoticeKind kind, const std::string& text, int icon);
    // The number of notices still shown.
    int ShownCount() const;

private:
    Show show_;
    Log log_;
    std::map<NoticeKind, std::unique_ptr<ShownNotice>> shown_;
};

}  // namespace ondalink::host

#pragma once

// The file views of the host's MDI area (the server's log and data files)
// and Save, Print and Send on the active child: a file view saves, prints
// and mails its own text; a plug-in window is asked to with the host's
// message.

#include <functional>
#include <string>

#include "common/GlobalUtils.h"

class QMdiArea;

namespace ondalink::host {

class FileView;
class HostBridge;
class HostTexts;
class PluginChildren;
struct HostOutside;

class FileCommands {
public:
    // warn shows a warning box.
    FileCommands(QMdiArea& mdi, const HostTexts& texts, HostOutside& outside, HostBridge& bridge,
                 PluginChildren& children, std::function<void(const std::string&)> warn);

    // The open file view of a kind (200 or 201), or nullptr.
    FileView* FindView(int code) const;
    // A file of that kind is asked for: its open view empties and comes to
    // the front.
    void Requested(int code);
    // The file came: shown in its view, made the first time with its popup
    // (fillPopup adds the host's items), and brought to the front.
    void Show(int code, const StringList& lines, const std::function<void(FileView&)>& fillPopup);

    void Save();
    void Print();
    void Send();

private:
    QMdiArea& mdi_;
    const HostTexts& texts_;
    HostOutside& outside_;
    HostBridge& bridge_;
    PluginChildren& children_;
    std::function<void(const std::string&)> warn_;
};

}  // namespace ondalink::host

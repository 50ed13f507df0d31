#pragma once

// The plug-in's Ups and Tools menus in the host: the same entries in the
// menu bar, the main popup and the toolbar's buttons, and copied into each
// file view's popup. Each entry carries its index in "Tag"; choosing one runs
// the host's command for it.

#include <QObject>
#include <array>
#include <functional>
#include <vector>

#include "diag/host/PluginSession.h"

class QMenu;

namespace ondalink::host {

class PluginMenus {
public:
    // The menus of the menu bar, the main popup and the toolbar, each for
    // Ups and Tools; choose runs an entry; receiver owns the connections.
    using Choose = std::function<void(pluginapi::MenuTag menu, int index)>;
    PluginMenus(std::array<QMenu*, 3> ups, std::array<QMenu*, 3> tools, QObject* receiver, Choose choose);

    const std::array<QMenu*, 3>& Menus(pluginapi::MenuTag menu) const {
        return menu == pluginapi::MenuTag::Ups ? ups_ : tools_;
    }

    // The session's entries replace those shown.
    void Fill(const std::vector<PluginMenuEntry>& ups, const std::vector<PluginMenuEntry>& tools);
    void Clear();
    // Whether the menu has entries.
    bool HasEntries(pluginapi::MenuTag menu) const;
    void SetEnabled(pluginapi::MenuTag menu, bool enabled);
    // A copy of the popup's Ups and Tools menus at the end of popup ("popUps"
    // and "popTools", with their states), whose entries trigger the popup's.
    void CopyInto(QMenu& popup) const;

private:
    void Add(pluginapi::MenuTag menu, const PluginMenuEntry& entry);

    std::array<QMenu*, 3> ups_;
    std::array<QMenu*, 3> tools_;
    QObject* receiver_;
    Choose choose_;
};

}  // namespace ondalink::host

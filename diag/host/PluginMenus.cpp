/*
 * Shows the plug-in's entries in three parallel menus for each of the two kinds, and can copy both
 * kinds into a popup. Fill empties the menus and adds each entry to all three of its kind, every
 * item reporting its menu and index through choose_. Popup copies have no handler of their own but
 * trigger the item they were made from.
 */
#include "diag/host/PluginMenus.h"

#include <QAction>
#include <QMenu>

#include "diag/host/HostDisplay.h"

namespace ondalink::host {

PluginMenus::PluginMenus(std::array<QMenu*, 3> ups, std::array<QMenu*, 3> tools, QObject* receiver, Choose choose)
    : ups_(ups), tools_(tools), receiver_(receiver), choose_(std::move(choose)) {}

void PluginMenus::Fill(const std::vector<PluginMenuEntry>& ups, const std::vector<PluginMenuEntry>& tools) {
    Clear();
    for (const PluginMenuEntry& entry : ups) Add(pluginapi::MenuTag::Ups, entry);
    for (const PluginMenuEntry& entry : tools) Add(pluginapi::MenuTag::Tools, entry);
}

void PluginMenus::Clear() {
    for (QMenu* menu : ups_) menu->clear();
    for (QMenu* menu : tools_) menu->clear();
}

bool PluginMenus::HasEntries(pluginapi::MenuTag menu) const {
    // The three menus of a kind are filled and cleared together, so the first one answers for all.
    return !Menus(menu)[0]->actions().isEmpty();
}

void PluginMenus::SetEnabled(pluginapi::MenuTag menu, bool enabled) {
    for (QMenu* shown : Menus(menu)) shown->setEnabled(enabled);
}

void PluginMenus::Add(pluginapi::MenuTag menu, const PluginMenuEntry& entry) {
    for (QMenu* shown : Menus(menu)) {
        if (entry.text == "-") {
            shown->addSeparator()->setProperty("Tag", entry.index);
            continue;
        }
        QAction* item = shown->addAction(QString());
        item->setProperty("Tag", entry.index);
        // Without a usable menu text the item keeps its empty caption, yet it is still tagged and
        // connected.
        if (const std::optional<MenuText> menuText = ApplyMenuText(entry.text, true)) {
            item->setText(QString::fromStdString(menuText->caption));
            if (menuText->hint) item->setStatusTip(QString::fromStdString(*menuText->hint));
        }
        // The callback and index are captured by value, so the item does not depend on the entry
        // after Fill returns. With receiver_ as context, the connection ends when that object is
        // destroyed.
        QObject::connect(item, &QAction::triggered, receiver_,
                         [choose = choose_, menu, index = entry.index] { choose(menu, index); });
    }
}

void PluginMenus::CopyInto(QMenu& popup) const {
    for (pluginapi::MenuTag menu : {pluginapi::MenuTag::Ups, pluginapi::MenuTag::Tools}) {
        const bool ups = menu == pluginapi::MenuTag::Ups;
        QMenu* source = Menus(menu)[1];
        QMenu* copy = popup.addMenu(source->title());
        copy->setObjectName(ups ? "popUps" : "popTools");
        copy->menuAction()->setProperty("Tag", ups ? pluginapi::TagNumber(pluginapi::MenuTag::Ups)
                                                   : pluginapi::TagNumber(pluginapi::MenuTag::Tools));
        copy->setEnabled(source->isEnabled());
        for (QAction* item : source->actions()) {
            if (item->isSeparator()) {
                // A copied separator gets -1 rather than the entry index its source carries.
                copy->addSeparator()->setProperty("Tag", -1);
                continue;
            }
            QAction* dup = copy->addAction(item->text());
            dup->setStatusTip(item->statusTip());
            dup->setProperty("Tag", item->property("Tag"));
            dup->setEnabled(item->isEnabled());
            // Checkable comes before checked, since an action that is not checkable does not show
            // a check.
            dup->setCheckable(item->isCheckable());
            dup->setChecked(item->isChecked());
            // Triggering the original runs its existing connection, so choose_ gets the same menu
            // and index as from the menu bar item. The original is also the receiver: once Clear
            // has deleted it, the copy triggers nothing.
            QObject::connect(dup, &QAction::triggered, item, &QAction::trigger);
        }
    }
}

}  // namespace ondalink::host

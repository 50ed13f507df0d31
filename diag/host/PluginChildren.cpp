/*
 * Tracks plug-in windows from Add until their widget is destroyed, and passes host messages to
 * them. Each entry pairs the plug-in's window pointer with a guarded pointer to its widget, and
 * the guard is what tells whether the window may still be called. When a view ends, its children
 * are deleted at once or parked in retiring_ until DeleteRetired or DeleteAll.
 */
#include "diag/host/PluginChildren.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "diag/host/FileView.h"
#include "diag/host/PluginLibrary.h"

namespace ondalink::host {

QMdiSubWindow* PluginChildren::Add(pluginapi::PluginWindow* window, int index, QObject* receiver,
                                   std::function<void(QWidget*)> closed) {
    if (!window || !window->Widget()) return nullptr;
    QWidget* widget = window->Widget();
    // A tag the plug-in has set itself is kept; otherwise the index becomes the one FindByTag
    // searches for.
    if (!widget->property("Tag").isValid()) widget->setProperty("Tag", index);
    children_.push_back({widget, window});
    QObject::connect(widget, &QObject::destroyed, receiver, [this, widget, closed = std::move(closed)] {
        // The guarded pointer is already null when destroyed is emitted, so the null test is what
        // finds this entry.
        std::erase_if(children_, [widget](const Child& c) { return c.widget == nullptr || c.widget == widget; });
        closed(widget);
    });
    // A widget that already sits in a subwindow is not wrapped in a second one.
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(widget->parentWidget());
    if (!sub) sub = mdi_.addSubWindow(widget);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    return sub;
}

QMdiSubWindow* PluginChildren::FindByTag(int tag) const {
    const QList<QMdiSubWindow*> list = mdi_.subWindowList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        QWidget* widget = (*it)->widget();
        if (widget && !dynamic_cast<FileView*>(widget) && widget->property("Tag").isValid() &&
            widget->property("Tag").toInt() == tag) {
            return *it;
        }
    }
    return nullptr;
}

void PluginChildren::Send(pluginapi::PluginWindow* window, const QPointer<QWidget>& guard,
                          pluginapi::WindowMessage kind, const std::string& text) {
    if (!guard || !window) return;
    // Counts the call while the handler runs, so a Free requested from inside it is deferred
    // instead of unloading the code being executed.
    PluginLibrary::Call call(library_);
    window->HostMessage(kind, text);
}

void PluginChildren::SendToAll(pluginapi::WindowMessage kind, const std::string& text) {
    // A handler may close windows and so change children_. The loop walks a copy, whose guards
    // turn null for destroyed widgets, and Send then skips them.
    const std::vector<Child> snapshot = children_;
    for (const Child& child : snapshot) Send(child.window, child.widget, kind, text);
}

void PluginChildren::SendTo(const QWidget* widget, pluginapi::WindowMessage kind, const std::string& text) {
    const std::vector<Child> snapshot = children_;
    for (const Child& child : snapshot) {
        if (child.widget == widget) Send(child.window, child.widget, kind, text);
    }
}

void PluginChildren::EndView(bool codeRunning) {
    const QList<QMdiSubWindow*> list = mdi_.subWindowList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (codeRunning) {
            (*it)->hide();
            // Once removed, the child no longer belongs to the area, so retiring_ is what keeps it
            // reachable for deletion.
            mdi_.removeSubWindow(*it);
            retiring_.push_back(*it);
        } else {
            delete *it;
        }
    }
    children_.clear();
}

void PluginChildren::DeleteAll() {
    for (QMdiSubWindow* sub : mdi_.subWindowList()) delete sub;
    DeleteRetired();
}

void PluginChildren::DeleteRetired() {
    // The guarded pointer is null if the child has been destroyed meanwhile, and deleting null
    // does nothing.
    for (const QPointer<QMdiSubWindow>& sub : retiring_) delete sub.data();
    retiring_.clear();
}

}  // namespace ondalink::host

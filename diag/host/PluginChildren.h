#pragma once

// The plug-in's data windows in the host's MDI area: shown as children,
// tracked until their widget is destroyed, and reached with the host's
// messages, each counted as a call into the library.

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "diag/pluginapi/HostApi.h"

class QMdiArea;
class QMdiSubWindow;

namespace ondalink::host {

class PluginLibrary;

class PluginChildren {
public:
    PluginChildren(QMdiArea& mdi, PluginLibrary& library) : mdi_(mdi), library_(library) {}
    PluginChildren(const PluginChildren&) = delete;
    PluginChildren& operator=(const PluginChildren&) = delete;

    // Shows window, made for the Ups index, as the active child; closed runs
    // with its widget once that is destroyed. Nothing without a widget.
    QMdiSubWindow* Add(pluginapi::PluginWindow* window, int index, QObject* receiver,
                       std::function<void(QWidget*)> closed);
    // The newest plug-in child whose "Tag" is tag, or nullptr.
    QMdiSubWindow* FindByTag(int tag) const;

    // One message to a window, nothing once guard is gone.
    void Send(pluginapi::PluginWindow* window, const QPointer<QWidget>& guard, pluginapi::WindowMessage kind,
              const std::string& text);
    // To every open window (a window may close while it handles it).
    void SendToAll(pluginapi::WindowMessage kind, const std::string& text);
    // To the window whose widget that is.
    void SendTo(const QWidget* widget, pluginapi::WindowMessage kind, const std::string& text);

    // The view ended: every child of the area (the file views too) goes.
    // While plug-in code runs they leave the area hidden and wait for
    // DeleteRetired; otherwise they are deleted at once.
    void EndView(bool codeRunning);
    // Deletes the children that left the area.
    void DeleteRetired();
    // Deletes every child, in the area or retired (the window closes).
    void DeleteAll();

private:
    struct Child {
        QPointer<QWidget> widget;
        pluginapi::PluginWindow* window = nullptr;
    };

    QMdiArea& mdi_;
    PluginLibrary& library_;
    std::vector<Child> children_;
    std::vector<QPointer<QMdiSubWindow>> retiring_;
};

}  // namespace ondalink::host

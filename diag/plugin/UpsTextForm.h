#pragma once

// Text windows: data windows whose lines the user can save, print or mail
// through the host's File commands. The events window (reply 109) is the
// family's one.

#include <string>
#include <vector>

#include "diag/plugin/UpsForms.h"

class QTextEdit;

namespace ondalink::plugin {

class TUpsTextForm : public TUpsChildForm {
    Q_OBJECT

public:
    using TUpsChildForm::TUpsChildForm;

    virtual bool SaveToFile(const std::string& fileName) = 0;
    virtual void PrintText() = 0;
    virtual void SendByMail() = 0;

protected:
    // Save, Print and Send in front of the common items.
    void BuildPopupMenu() override;
    void HandleHostMessage(pluginapi::WindowMessage kind, const std::string& text) override;
};

class TUpsEventsChild : public TUpsTextForm {
    Q_OBJECT

public:
    explicit TUpsEventsChild(PluginContext& context, QWidget* parent = nullptr);
    void Init() override;
    void RequestData() override;

    bool SaveToFile(const std::string& fileName) override;
    void PrintText() override;
    void SendByMail() override;

    // The lines shown.
    std::vector<std::string> Lines() const;
    QTextEdit* Memo() const { return memEvents_; }

protected:
    void DataReceived() override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The host's Save, Print and Send follow whether this window is active.
    void Activated(bool active);
    bool WriteLines(const std::string& fileName) const;

    QTextEdit* memEvents_ = nullptr;
    QMetaObject::Connection frameWatch_;
};

}  // namespace ondalink::plugin

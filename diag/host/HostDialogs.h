#pragma once

// The host's dialogs: connect, options, password and about. Their texts
// come from the host's language section; a missing text leaves the control
// empty.

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "common/GlobalUtils.h"
#include "diag/host/HostSettings.h"
#include "diag/host/HostTexts.h"
#include "gui/AboutBox.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QLabel;

namespace ondalink::gui {
class TURLLabel;
}

namespace ondalink::host {

// The maker's web page: the web-link bar, its Help item and the about box.
inline constexpr const char* kMakerWebPage = "https://www.korvane.example/";

// Chooses the server: this computer or a remote one, and the port in the
// expanded ("Advanced") form. Shown collapsed every time.
class ConnectDialog final : public QDialog {
public:
    ConnectDialog(const HostTexts& texts, QWidget* parent = nullptr);
    // Fills the controls from the settings and collapses the dialog.
    void Prepare(const HostSettings& settings);
    // After OK: the choice written into settings (IpAddr only for a remote
    // server, so that Local keeps the former address).
    void Store(HostSettings& settings) const;

    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    // The names of a hosts file ("/etc/hosts"), for Browse.
    static StringList HostNames(const std::string& hostsFile);

    QRadioButton* Local() const { return local_; }
    QRadioButton* Remote() const { return remote_; }
    QLineEdit* Address() const { return address_; }
    QSpinBox* Port() const { return port_; }
    QPushButton* Advanced() const { return advanced_; }

    void accept() override;

private:
    void UpdateRemote();

    const HostTexts& texts_;
    QGroupBox* serverGroup_;
    QGroupBox* portGroup_;
    QRadioButton* local_;
    QRadioButton* remote_;
    QLineEdit* address_;
    QPushButton* browse_;
    QSpinBox* port_;
    QPushButton* factory_;
    QPushButton* advanced_;
    bool expanded_ = false;
};

// The one option: no "connected" notice.
class OptionsDialog final : public QDialog {
public:
    OptionsDialog(const HostTexts& texts, std::function<void(bool)> store, QWidget* parent = nullptr);
    void Prepare(bool muteConnection);
    QCheckBox* Mute() const { return mute_; }
    QPushButton* Apply() const { return apply_; }

private:
    QCheckBox* mute_;
    QPushButton* apply_;
    std::function<void(bool)> store_;
};

// The monitor password. OK sends the proof at once and waits, without a
// loop of its own, for the verdict: the server's "1" closes the dialog,
// "0" says the password is wrong, silence says the server did not answer;
// the edit keeps focus for another try.
class PasswordDialog final : public QDialog {
public:
    explicit PasswordDialog(const HostTexts& texts, QWidget* parent = nullptr);
    // prove sends the proof of the typed text; its verdict comes back
    // through Verdict.
    void SetProve(std::function<void(std::string typed)> prove) { prove_ = std::move(prove); }
    // The server's verdict on the last proof (nothing: no answer).
    void Verdict(std::optional<bool> verdict);
    bool Remember() const;
    QLineEdit* Edit() const { return edit_; }
    QCheckBox* RememberBox() const { return remember_; }
    QPushButton* Ok() const { return ok_; }
    void accept() override;

private:
    const HostTexts& texts_;
    std::function<void(std::string)> prove_;
    QLineEdit* edit_;
    QCheckBox* remember_;
    QPushButton* ok_;
};

// A plug-in library as the about dialog lists it.
struct PluginListing {
    std::string name;
    std::string version;
};

// The program's version, the system, the memory and the installed plug-in
// libraries (found by their symbols, never loaded).
class AboutDialog final : public gui::AboutBox {
public:
    AboutDialog(const HostTexts& texts, QWidget* parent = nullptr);
    // Fills the labels and the list; the number of libraries.
    int Prepare(const std::string& programFile, const std::string& customFolder);
    QTableWidget* Grid() const { return grid_; }
    QLabel* AuxLabel() const { return aux_; }
    QLabel* ProgramIcon() const { return icon_; }
    gui::TURLLabel* HomePage() const { return homePage_; }

protected:
    // The dialog sees every key before its controls do, so the credits
    // sequence works whichever control has the focus (the grid takes
    // letters for itself); the control still gets the key.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const HostTexts& texts_;
    QLabel* icon_;
    QLabel* version_;
    QLabel* os_;
    QLabel* memory_;
    QLabel* aux_;
    QTableWidget* grid_;
    gui::TURLLabel* homePage_;
    // Raised by the credits handler: tells the filter that the key it
    // passed on completed the sequence.
    bool creditsShown_ = false;
};

// The libraries of customFolder that define both CreateChild and
// CreateTool, sorted by name, with their version texts.
std::vector<PluginListing> ListPluginLibraries(const std::string& customFolder);

}  // namespace ondalink::host

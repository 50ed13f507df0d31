/*
 * Holds the state behind the configuration window and applies its rules, using no widget code.
 * FormCreate fills the loaded setup, a working copy of the page values, the events and the model's
 * capabilities, and has to give Ready before the other methods have anything to work on. Changes
 * go into the working copy; the setters of the shutdown page push related delays along, while
 * Shutdown computes ranges and enabled states afresh from that copy and the capabilities. On OK,
 * CheckOk finds the first bad field, then SaveAndApply writes the settings and only afterwards
 * touches the server. The free functions at the top check typed text and decide whether the
 * machine's settings store can be used at all.
 */
#include "config/QuendaCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/ModelTypes.h"
#include "common/RegUtils.h"
#include "common/ServerSettings.h"
#include "common/WinUtils.h"

namespace ondalink::config {
namespace fs = std::filesystem;

namespace {

bool IsIpv4(std::string_view text) {
    int parts = 0;
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing dot gives one more, empty
    // part and is refused. After the last part, start is one past the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        const std::optional<int32_t> n = TryParseInt32(part);
        if (part.empty() || part.size() > 3 || !n || *n < 0 || *n > 255 || part[0] == '+' || part[0] == '-') {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// In modes 1 and 3 the user decides whether the UPS comes back on. Mode 2 forces it, mode 0 hides
// the controls, and mode 3 also ties the on delay to the off delay.
bool OnModeOptional(uint8_t mode) {
    return mode == 1 || mode == 3;
}

}  // namespace

int HelpContext(QuendaPage page, AdvancedTab tab) {
    switch (page) {
        case QuendaPage::System:
            return 1;
        case QuendaPage::Shutdown:
            return 2;
        case QuendaPage::LogData:
            return 3;
        case QuendaPage::Mail:
            return 4;
        case QuendaPage::Events:
            return 5;
        case QuendaPage::Advanced:
            // Relies on the numeric order of AdvancedTab: RsSystem is 2 and gives 8. Moving a tab
            // in the enum moves its help page too.
            return 6 + static_cast<int>(tab);
        default:
            return 0;
    }
}

StringList ListSerialPorts(const std::string& sysClassTty, const std::string& devFolder) {
    StringList ports;
    std::error_code ec;
    // An unreadable folder or a failing step ends the loop without an exception, and the ports
    // found so far are returned.
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one entry that cannot be examined is skipped instead of
        // ending the whole listing.
        std::error_code linkError;
        if (fs::is_symlink(it->path() / "device", linkError))
            ports.push_back(devFolder + "/" + it->path().filename().string());
    }
    // Directory order is unspecified, so sorting keeps the list stable between starts. The order
    // is by character: ttyS10 comes before ttyS2.
    std::sort(ports.begin(), ports.end());
    return ports;
}

bool IsValidHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (IsIpv4(host)) return true;
    size_t start = 0;
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        // The empty-label test also refuses a leading, doubled or trailing dot, so "host." is not
        // accepted.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        start = end + 1;
    }
    // An all-digit last label is a mistyped address, not a name.
    const std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exactly one "@" may occur, and it may not come first. An empty part after it is refused by
// IsValidHostName, which also lets an IPv4 address stand there.
bool IsValidMailAddress(std::string_view address) {
    const size_t at = address.find('@');
    if (at == 0 || at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : address.substr(0, at)) {
        // The cast matters where char is signed: without it, bytes above 0x7f would be negative
        // and be refused as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\x7f') return false;
    }
    return IsValidHostName(address.substr(at + 1));
}

std::string NetCardAddressToSave(std::string_view typed, const std::string& stored) {
    const std::string address = Trim(typed);
    return address.empty() || IsValidHostName(address) ? address : stored;
}

bool IsValidReplyText(std::string_view text) {
    // The length 4 is given explicitly because a view built from the literal alone would stop
    // before the NUL and never search for it.
    return text.find_first_of(std::string_view("|\r\n\0", 4)) == std::string_view::npos;
}

ServerHiveAccess CheckServerHive(const platform::FileRegistry& machine) {
    try {
        // The names themselves are not used; the call is made to see whether the store can read
        // the key or throws.
        machine.ValueNames(kUpsServerKey);
    } catch (const platform::RegistryError& e) {
        const std::string storePath = machine.Dir() + "/" + platform::HiveFileName(kUpsServerKey);
        // Opening is what the rights decide; what the store refuses after
        // that is the file's content.
        if (!std::ifstream(storePath).is_open()) return {ServerHiveAccess::State::NoRights, {}, {}};
        std::string reason = e.what();
        // The file is named in the box already.
        const std::string named = "registry file " + storePath;
        // Cuts the file name from the front of the message, so "registry file F is not a regular
        // file" becomes "not a regular file". A message that starts differently is kept whole.
        if (reason.rfind(named, 0) == 0) {
            reason.erase(0, named.size());
            // The single blank has to come last: tried first, it would match the start of " is "
            // and leave "is" in the reason.
            for (std::string_view joint : {": ", " is ", " "}) {
                if (reason.rfind(joint, 0) == 0) {
                    reason.erase(0, joint.size());
                    break;
                }
            }
        }
        std::error_code error;
        const fs::path full = fs::absolute(storePath, error);
        return {ServerHiveAccess::State::Damaged, error ? storePath : full.lexically_normal().string(), reason};
    }
    // Being able to read the key is not enough; without write access the result is NoRights as
    // well.
    return machine.CanWrite(kUpsServerKey) ? ServerHiveAccess{}
                                           : ServerHiveAccess{ServerHiveAccess::State::NoRights, {}, {}};
}

bool HasAdministratorRights(const platform::FileRegistry& machine) {
    return CheckServerHive(machine).state == ServerHiveAccess::State::Usable;
}

// Each missing step, be it the installation path, the language file or the text in it, leads to
// the built-in English text, so the box never comes up empty. The folder names are appended
// directly, so the installation path must end with a slash.
std::string HiveRefusalText(const ServerHiveAccess& access, platform::Registry& registry) {
    const bool damaged = access.state == ServerHiveAccess::State::Damaged;
    const std::string install = GetInstallPath(false, registry);
    const std::string language = install.empty() ? std::string() : GetLanguageFile(install, registry);
    std::string text = language.empty() ? std::string()
                                        : ReadLangText(install + "languages/" + language, "QUENDA",
                                                       damaged ? "RegistryDamaged" : "AdminRightsNeeded");
    if (text.empty()) {
        text = damaged ? "The settings file $ is damaged and cannot be read ($).^It was left as it is: restore it "
                         "from a backup, or move it away to start again from the default settings."
                       : "The UPS Server configuration needs administrator rights.^Start it from the Ondalink "
                         "launcher.";
    }
    return damaged ? ExpandTextArgs(text, {"\"" + access.file + "\"", access.reason}) : ExpandLineBreaks(text);
}

// Environment holds references to the registry and the server control, so both must outlive this
// object. Nothing is read until FormCreate.
QuendaCore::QuendaCore(Environment env) : env_(std::move(env)) {}

QuendaCore::StartResult QuendaCore::FormCreate() {
    flags_.serverWasRunning = env_.server.IsUpsServerRunning();
    if (LoadServerPaths(setup_, env_.registry) != 0) return StartResult::InvalidSetup;
    if (!std::filesystem::is_regular_file(setup_.LanguagePath)) return StartResult::InvalidSetup;
    if (LoadModelDatabase(ModelDatabasePath(setup_.InstallPath), database_) != 0) return StartResult::ModelDatabase;
    // The box reflects whether the service exists now, and has to be set before ShowSettings turns
    // the setup into page values. The value is kept because SaveAndApply needs to know how the
    // server was installed before any change.
    serviceBoxAtStart_ = env_.server.ServiceExists();
    setup_.ServerSetup.SrvAsService = serviceBoxAtStart_ ? 1 : 0;
    values_ = ShowSettings(setup_);
    events_ = setup_.UpsSetup.EventActions;
    // Has to follow ShowSettings, because it overwrites the model name, recharge time, data items,
    // device and shutdown values in values_. An unknown model is no error here and leaves the
    // window without a chosen model.
    if (SelectModel(setup_.UpsSetup.UpsModelName, false) != 0) return StartResult::ModelDatabase;
    flags_.learnedValuesReset = false;
    return StartResult::Ready;
}

std::string QuendaCore::Text(std::string_view key, std::string_view section) const {
    return ReadQuendaText(setup_.LanguagePath, key, section);
}

std::string QuendaCore::ModelLabel() const {
    return modelChosen_ ? setup_.UpsSetup.UpsModelName : Text("NoUpsSelected");
}

// Shared by the start (newModel false, stored choices are kept) and by ChooseModel (newModel true,
// the model's own choices apply). A name that is not in the database returns 0 with modelChosen_
// cleared, so callers who need a model must test that too.
int QuendaCore::SelectModel(const std::string& name, bool newModel) {
    const int index = FindListKey(database_, name);
    if (index < 0) {
        modelChosen_ = false;
        devices_.clear();
        return 0;
    }
    // Applied to copies: a line that fails leaves the model that was there.
    TSetupData setup = setup_;
    ModelCapabilities caps;
    // Drops the previous model's recharge time before the new line is applied. If it is still -1
    // afterwards, the clamp below shows 1.
    if (newModel) setup.UpsSetup.UpsRechargeTime = -1;
    if (const int result = ApplyUpsModel(index, database_, newModel, setup, caps); result != 0) return result;
    // Nothing can return an error from here on. FillDevices and ShowShutdownSettings read setup_
    // and caps_, so both must be replaced before those calls.
    setup_ = std::move(setup);
    caps_ = caps;
    modelChosen_ = true;
    values_.modelName = setup_.UpsSetup.UpsModelName;
    values_.rechargeTime = std::clamp(setup_.UpsSetup.UpsRechargeTime, 1, 1000000);
    values_.dataItems = DataItemsOf(setup_.DataColumns);
    FillDevices(newModel);
    ShowShutdownSettings(newModel);
    return 0;
}

int QuendaCore::ChooseModel(const std::string& name, bool* defaultsMissing) {
    if (defaultsMissing) *defaultsMissing = false;
    // Looks up the default events straight from the model's database line. Any gap, such as an
    // unreadable line or no defaults in the file, gives nothing, which keeps the present events
    // without failing the choice.
    const std::optional<EventLists> defaults = [&]() -> std::optional<EventLists> {
        const int index = FindListKey(database_, name);
        if (index < 0) return std::nullopt;
        std::optional<ModelLine> line = ModelLine::Parse(database_[static_cast<size_t>(index)]);
        if (!line) return std::nullopt;
        return LoadModelDefaultEvents(DefaultEventsPath(setup_.InstallPath), line->Field(kModelDefaultEventsSection));
    }();
    const int result = SelectModel(name, true);
    // SelectModel returns 0 for a name it cannot find, which suits the start; a choice from the
    // list must end with a model, so that case becomes an error here.
    if (result != 0 || !modelChosen_) return result != 0 ? result : kErrModelDatabase;
    if (defaults) {
        events_ = *defaults;
    } else if (defaultsMissing) {
        *defaultsMissing = true;
    }
    ResetLearnedValues();
    // The flag goes to SaveServerSettings with the next save.
    flags_.learnedValuesReset = true;
    return 0;
}

void QuendaCore::FillDevices(bool newModel) {
    devices_.clear();
    if (caps_.SerialOffered) devices_ = ListSerialPorts(env_.sysClassTty, env_.devFolder);
    if (caps_.UsbOffered) devices_.push_back("USB");
    if (caps_.DeviceServerOffered) devices_.push_back("DIGI");
    const bool known = std::find(devices_.begin(), devices_.end(), setup_.ServerSetup.UpsDevice) != devices_.end();
    // The stored device is selected only if it is still offered. A port that has gone, or a newly
    // chosen model, leaves the field blank, and CheckOk then refuses OK until the user picks one.
    values_.device = !newModel && known ? setup_.ServerSetup.UpsDevice : std::string();
}

bool QuendaCore::DataSelectEnabled() const {
    return std::any_of(caps_.LoggableItems.begin(), caps_.LoggableItems.end(), [](bool b) { return b; });
}

void QuendaCore::ShowShutdownSettings(bool newModel) {
    const TUpsSetup& ups = setup_.UpsSetup;
    values_.sysDown = setup_.ServerSetup.SrvDownEnabled != 0;
    // Goes first because it settles the mode and the down time, on which the last call of this
    // method depends.
    SetAutType(newModel ? caps_.SmartAutonomyOffered : ups.UpsSmartAutonomy != 0);
    // Seconds become whole minutes: a stored 150 with a range of 60 to 600 shows 2 within 1 to 10.
    // Taking the larger of both limits keeps the upper bound from falling below the lower one, for
    // which std::clamp is undefined.
    values_.upsOffDelayMinutes = std::clamp(ups.UpsOffDelay / 60, caps_.UpsOffDelayMin / 60,
                                            std::max(caps_.UpsOffDelayMin, caps_.UpsOffDelayMax) / 60);
    values_.upsOff = caps_.UpsOffMode == 2 || (caps_.UpsOffMode == 1 && ups.UpsOffEnabled != 0);
    values_.upsOnDelay =
        std::clamp<int>(ups.UpsOnDelay, caps_.UpsOnDelayMin, std::max(caps_.UpsOnDelayMin, caps_.UpsOnDelayMax));
    SetUpsOnDelay(values_.upsOnDelay);
    values_.upsOn = caps_.UpsOnMode == 2 || (OnModeOptional(caps_.UpsOnMode) && ups.UpsOnEnabled != 0);
    // Stored delays that break the page's rules are shown mended.
    SetUpsOffDelay(values_.upsOffDelayMinutes);
}

// Stores nothing, so a result is outdated as soon as a value changes. The setters fetch a new one
// after changing whatever its ranges depend on.
ShutdownControls QuendaCore::Shutdown() const {
    ShutdownControls s;
    const bool sysDown = values_.sysDown;
    s.downTimeEnabled = sysDown;
    s.autTypeEnabled = sysDown && caps_.SmartAutonomyOffered;
    s.downTimeIsFixed = !values_.smartAutonomy;
    s.downTimeMin = 1;
    // With smart autonomy the down time may not pass the longest off delay, as the off delay has
    // to cover it: 600 seconds allow 10 minutes. Below 60 the division would give 0, under the
    // minimum of 1, so 999 applies instead.
    s.downTimeMax = values_.smartAutonomy && caps_.UpsOffDelayMax >= 60 ? caps_.UpsOffDelayMax / 60 : 999;

    s.upsOffVisible = caps_.UpsOffMode != 0;
    s.upsOffBoxEnabled = sysDown && caps_.UpsOffMode == 1;
    // In mode 2 the UPS always goes off, so its delay stays editable whatever
    // the shutdown box says; in mode 1 the delay follows the enabled box.
    const bool offActive = caps_.UpsOffMode == 1 && sysDown && values_.upsOff;
    s.upsOffDelayEnabled = caps_.UpsOffMode == 2 || offActive;
    // Off delays are held in seconds by the model but shown in minutes; on delays stay in seconds
    // throughout.
    s.upsOffDelayMin = caps_.UpsOffDelayMin / 60;
    s.upsOffDelayMax = std::max(caps_.UpsOffDelayMin, caps_.UpsOffDelayMax) / 60;

    s.upsOnVisible = caps_.UpsOnMode != 0;
    // Only an optional UPS off can block the on controls: in off mode 1 it must be ticked and the
    // shutdown enabled. In modes 0 and 2 it sets no condition.
    const bool offAllowsOn = caps_.UpsOffMode != 1 || offActive;
    s.upsOnBoxEnabled = sysDown && OnModeOptional(caps_.UpsOnMode) && offAllowsOn;
    // A forced on delay (mode 2) is editable unless an optional UPS off is
    // not in effect.
    s.upsOnDelayEnabled =
        OnModeOptional(caps_.UpsOnMode) ? values_.upsOn && s.upsOnBoxEnabled : caps_.UpsOnMode == 2 && offAllowsOn;
    s.upsOnDelayMin = caps_.UpsOnDelayMin;
    s.upsOnDelayMax = std::max(caps_.UpsOnDelayMin, caps_.UpsOnDelayMax);
    // Keeps the step at 1 or more for models that give none, since SetUpsOnDelay divides by it.
    s.upsOnDelayStep = std::max<int>(caps_.UpsOnDelayStep, 1);
    return s;
}

void QuendaCore::SetUpsOff(bool on) {
    // In the other modes the model decides, so the box stays as ShowShutdownSettings set it:
    // ticked in mode 2, clear in mode 0.
    if (caps_.UpsOffMode == 1) values_.upsOff = on;
}

void QuendaCore::SetUpsOn(bool on) {
    if (OnModeOptional(caps_.UpsOnMode)) values_.upsOn = on;
}

void QuendaCore::SetAutType(bool smart) {
    // Has to be set before Shutdown is called, because the down time's range depends on the mode.
    values_.smartAutonomy = smart;
    // Each mode has its own stored time. It is taken from the loaded setup, so minutes typed
    // before switching the mode are not carried over. Part minutes are dropped: 90 seconds show as
    // 1.
    const int32_t seconds = smart ? setup_.ServerSetup.SrvDownTime : setup_.ServerSetup.UpsFixedTime;
    const ShutdownControls s = Shutdown();
    values_.downTimeMinutes = std::clamp(seconds / 60, s.downTimeMin, s.downTimeMax);
    if (smart) SetDownTime(values_.downTimeMinutes);
}

void QuendaCore::SetDownTime(int minutes) {
    const ShutdownControls s = Shutdown();
    values_.downTimeMinutes = std::clamp(minutes, s.downTimeMin, s.downTimeMax);
    // A fixed time does not move the off delay; only smart autonomy couples the two.
    if (!values_.smartAutonomy) return;
    // The UPS must not go off before the computer has shut down.
    if (values_.upsOffDelayMinutes < values_.downTimeMinutes && values_.downTimeMinutes >= s.upsOffDelayMin) {
        // Example with a range of 1 to 10: raising the down time to 7 lifts an off delay of 3 to
        // 7. A longer off delay is left alone, and the model's maximum is never passed.
        values_.upsOffDelayMinutes = std::min(values_.downTimeMinutes, s.upsOffDelayMax);
    }
}

void QuendaCore::SetUpsOffDelay(int minutes) {
    const ShutdownControls s = Shutdown();
    values_.upsOffDelayMinutes = std::clamp(minutes, s.upsOffDelayMin, s.upsOffDelayMax);
    // The reverse of the rule in SetDownTime: the down time stays and the off delay gives way.
    // Entering 4 with a down time of 6 and a maximum of 10 gives 6.
    if (values_.smartAutonomy && values_.upsOffDelayMinutes < values_.downTimeMinutes) {
        values_.upsOffDelayMinutes = std::min(values_.downTimeMinutes, s.upsOffDelayMax);
    }
    // In mode 3 the on delay depends on the off delay just set, so it is checked again with its
    // present value.
    if (caps_.UpsOnMode == 3) SetUpsOnDelay(values_.upsOnDelay);
}

void QuendaCore::SetUpsOnDelay(int seconds) {
    const ShutdownControls s = Shutdown();
    int value = seconds;
    if (setup_.UpsSetup.ProtocolSetup.ModelType == ModelMegatec1 && s.upsOnDelayStep > 1) {
        // The nearest multiple of the step, halves to even.
        value = static_cast<int>(std::nearbyint(static_cast<double>(value) / s.upsOnDelayStep)) * s.upsOnDelayStep;
    }
    // The UPS must stay off longer than its off delay, or it would come back
    // on before it went off.
    if (caps_.UpsOnMode == 3 && values_.upsOffDelayMinutes * 60 >= value) value = values_.upsOffDelayMinutes * 60 + 5;
    // The upper bound gives way to the value, so the rule above wins over the model's range: an
    // off delay of 10 minutes with a maximum of 600 still gives 605. Only the lower bound can
    // change the value here.
    values_.upsOnDelay = std::clamp(value, s.upsOnDelayMin, std::max(s.upsOnDelayMax, value));
}

int QuendaCore::ClampSize(int thousands) {
    // At the limit of 2147483 thousands, the size times 1000 still fits a signed 32-bit integer.
    return std::clamp(thousands, 1, kMaxSizeThousands);
}

void QuendaCore::ResetLearnedValues() {
    // The qualifier is needed because this method hides the free function of the same name.
    config::ResetLearnedValues(setup_);
    // Only the three learned values are copied from the fresh page values. Assigning all of them
    // would discard what the user has changed but not yet saved.
    const PageValues shown = ShowSettings(setup_);
    values_.totalTime = shown.totalTime;
    values_.totalLoad = shown.totalLoad;
    values_.battCap = shown.battCap;
}

std::vector<std::string> QuendaCore::EventNames() const {
    std::vector<std::string> names;
    for (const StringList& list : events_) {
        // The first entry of each list is the event's number. An empty list or a bad number is
        // passed on as -1 instead of being skipped, so that the names keep the same positions as
        // the lists and an index fits both.
        const std::optional<int32_t> number = list.empty() ? std::nullopt : TryParseInt32(list[0]);
        names.push_back(
            GetEventName(events_, number.value_or(-1), setup_.LanguagePath, setup_.ServerSetup.SrvDownWarningTime));
    }
    return names;
}

std::vector<ActionLine> QuendaCore::ActionLines(int eventIndex) const {
    // An index outside the lists, such as -1 for no selection, gives no lines.
    if (eventIndex < 0 || eventIndex >= static_cast<int>(events_.size())) return {};
    return DescribeActions(events_[static_cast<size_t>(eventIndex)], setup_.LanguagePath);
}

bool QuendaCore::ResetEventsToDefaults() {
    std::optional<EventLists> defaults =
        LoadModelDefaultEvents(DefaultEventsPath(setup_.InstallPath), caps_.DefaultEventsSection);
    if (!defaults) return false;
    events_ = std::move(*defaults);
    return true;
}

// Stops at the first failure, so the order of the tests decides which page and field the user is
// sent to. Text fields other than the location and the password are tested trimmed.
OkCheck QuendaCore::CheckOk() const {
    auto fail = [](QuendaPage page, std::string field) { return OkCheck{false, page, std::move(field)}; };
    const PageValues& v = values_;
    if (v.device.empty()) return fail(QuendaPage::System, "cmbDevice");
    if (v.device == "DIGI" && !IsValidHostName(Trim(v.netCardAddress))) {
        return fail(QuendaPage::System, "edtNetCardAddress");
    }
    if (!IsValidReplyText(v.location)) return fail(QuendaPage::System, "edtLocation");
    if (v.smtpAuth) {
        if (Trim(v.smtpLogin).empty()) return fail(QuendaPage::Mail, "edtSmtpLogin");
        // An empty password field is accepted when a password is already stored; it is refused
        // only when there is none at all.
        if (v.smtpPassword.empty() && setup_.EmailSetup.EmailPassword.empty()) {
            return fail(QuendaPage::Mail, "edtSmtpPasswd");
        }
    }
    // Server and sender may stay blank, and are checked when filled in even if authentication is
    // off.
    if (!Trim(v.mailServer).empty() && !IsValidHostName(Trim(v.mailServer))) {
        return fail(QuendaPage::Mail, "edtMailServer");
    }
    if (!Trim(v.mailSender).empty() && !IsValidMailAddress(Trim(v.mailSender))) {
        return fail(QuendaPage::Mail, "edtMailSender");
    }
    struct Port {
        int value;
        QuendaPage page;
        const char* field;
    } ports[] = {{v.listenPort, QuendaPage::Advanced, "spnListenPort"},
                 {v.smtpPort, QuendaPage::Mail, "spnSmtpPort"},
                 {v.alivePort, QuendaPage::Advanced, "spnCheckAlivePort"}};
    for (const Port& p : ports) {
        if (p.value < 1 || p.value > 65535) return fail(p.page, p.field);
    }
    return {};
}

std::string QuendaCore::SaveAndApply(bool restart, bool* serviceFailed) {
    if (serviceFailed) *serviceFailed = false;
    // Works on a copy, so that replacing a refused network card address for the save does not
    // alter what the window shows.
    PageValues values = values_;
    values.netCardAddress = NetCardAddressToSave(values.netCardAddress, setup_.ServerSetup.UpsNetCardAddress);
    try {
        SaveServerSettings(values, setup_, events_, flags_, env_.registry);
    } catch (const std::exception& e) {
        return e.what();
    }
    // Only a saved configuration is worth a restart: a failed save leaves
    // the running server alone.
    if (restart) env_.server.StopUpsServer(serviceBoxAtStart_);
    // Runs without a restart too, so a changed box takes effect on the installed service either
    // way.
    if (values.asService != serviceBoxAtStart_) env_.server.SetServerAutostart(values.asService);
    if (restart) {
        const bool started = env_.server.RestartUpsServer(values.asService);
        // Only a service that fails to start is reported through the flag. The returned text stays
        // empty, because the settings were saved.
        if (!started && values.asService && serviceFailed) *serviceFailed = true;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> QuendaCore::ModuleRows(const std::string& ownProgram) const {
    std::vector<std::pair<std::string, std::string>> rows;
    const std::string service = GetFileVersionText(setup_.InstallPath + "bin/Haldane");
    // Only the service row depends on a version being found; the other two are listed even when
    // their version text is empty.
    if (!service.empty()) rows.emplace_back("NT Service", service);
    rows.emplace_back("UPS Server", GetFileVersionText(setup_.InstallPath + "bin/Varrow"));
    rows.emplace_back("UPS Server Configuration", GetFileVersionText(ownProgram));
    return rows;
}

}  // namespace ondalink::config

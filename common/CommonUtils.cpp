/*
 * Fetches display texts from the language file and passes files to the desktop's mail program. The
 * public text readers share one lookup, which locates the language file afresh from the registry
 * and falls back on the caller's default. Mailing copies the file into a private temporary folder,
 * starts the composer on that copy and turns its exit status into the result. The folder object,
 * one per process or one the caller supplies, must outlive the mail program's reading of the copy.
 */
#include "common/CommonUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/DiagTextKeys.h"
#include "common/GlobalUtils.h"
#include "common/RegUtils.h"
#include "platform/Process.h"

namespace ondalink {
namespace {

namespace fs = std::filesystem;

// Only a missing text takes the default: FindLangText returns nullopt for it, while a key with an
// empty value counts as found.
std::string ReadDiagText(std::string_view section, std::string_view key, std::string_view defaultText,
                         platform::Registry& reg) {
    std::optional<std::string> text = FindLangText(DiagLanguageFile(reg), section, key);
    return text ? std::move(*text) : std::string(defaultText);
}

}  // namespace

std::string DiagLanguageFile(platform::Registry& reg) {
    // No slash is added after the install path, so GetInstallPath has to return it with one at the
    // end.
    return GetInstallPath(false, reg) + "languages/" + GetLanguageFile("", reg);
}

std::string GetLangText(std::string_view key, std::string_view defaultText, platform::Registry& reg) {
    return ReadDiagText(kTeskalSection, key, defaultText, reg);
}

std::string GetCustomLangText(std::string_view key, std::string_view defaultText, platform::Registry& reg) {
    return ReadDiagText(kUpsCustomSection, key, defaultText, reg);
}

std::string GetTextNone(platform::Registry& reg) {
    return GetLangText(kKeyNone, kValueWordDefault, reg);
}

std::string GetTextUnknown(platform::Registry& reg) {
    return GetLangText(kKeyUnknown, kValueWordDefault, reg);
}

std::string GetTextUnavailable(platform::Registry& reg) {
    return GetLangText(kKeyUnavailable, kValueWordDefault, reg);
}

std::string GetTextOverrange(platform::Registry& reg) {
    return GetLangText(kKeyOverrange, kValueWordDefault, reg);
}

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? std::string(dir) : std::string("/tmp");
}

std::string MakeTempFileName() {
    std::string name = TempFolder() + "/" + std::string(kTempFilePrefix) + "XXXXXX";
    // mkostemp writes the chosen characters over the X's in name itself, so name holds the real
    // path afterwards. The file stays in place to keep that path taken.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return name;
}

std::vector<std::string> MailComposerArgv(const std::string& attachment, const std::string& subject) {
    return {std::string(kMailComposer), "--subject", subject, "--attach", attachment};
}

std::string MailAttachmentName(std::string_view shownName) {
    std::string name(shownName);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") {
        return "attachment";
    }
    return name;
}

MailAttachmentFolder::~MailAttachmentFolder() {
    if (!path_.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

std::string MailAttachmentFolder::Keep(const std::string& file, std::string_view shownName) {
    if (path_.empty()) {
        std::string pattern = TempFolder() + "/ondalink-mail-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return {};
        }
        // path_ is set only once mkdtemp has succeeded, so after a failure the next Keep tries
        // again.
        path_ = std::move(pattern);
    }
    // The counter rises even when a later step fails, so no number is tried twice. A first file
    // shown as a/b.txt is kept as 1/a_b.txt.
    const fs::path folder = fs::path(path_) / std::to_string(++next_);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return {};
    }
    const fs::path copy = folder / MailAttachmentName(shownName);
    std::error_code ec;
    if (!fs::copy_file(file, copy, ec) || ec) {
        fs::remove_all(folder, ec);
        return {};
    }
    return copy.string();
}

MailAttachmentFolder& ProcessMailAttachments() {
    static MailAttachmentFolder folder;
    return folder;
}

bool SendFileByMail(const std::string& filePath, std::string_view shownName, const std::string& subject) {
    return SendFileByMail(ProcessMailAttachments(), filePath, shownName, subject);
}

bool SendFileByMail(MailAttachmentFolder& folder, const std::string& filePath, std::string_view shownName,
                    const std::string& subject) {
    const std::string attachment = folder.Keep(filePath, shownName);
    if (attachment.empty()) {
        return false;
    }
    platform::SpawnOptions options;
    options.wait = true;
    const platform::SpawnResult result = platform::SpawnProcess(MailComposerArgv(attachment, subject), options);
    return result.started && result.exitStatus == 0;
}

}  // namespace ondalink

#pragma once

// Texts of the diagnostic programs (language-file sections TESKAL and
// UPSCUSTOM, see common/DiagTextKeys.h), the four value words of the data
// windows, a fresh temporary file, and one file mailed through the desktop's
// mail program.
//
// The text readers take the store as their last argument (the machine's
// registry by default); tests pass their own.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace ondalink {

// What a value word falls back on when the language file or the key is missing.
inline constexpr std::string_view kValueWordDefault = "???";
// The first characters of every name MakeTempFileName makes.
inline constexpr std::string_view kTempFilePrefix = "~QO";
// The desktop's mail composer, looked up in PATH.
inline constexpr std::string_view kMailComposer = "xdg-email";

// ---- Texts -----------------------------------------------------------------

// The language file, located anew at every call and checked for nothing:
// InstallPath + "languages/" + LanguageFile of the Globals key. A language
// switch by the launcher is seen at the next read.
std::string DiagLanguageFile(platform::Registry& reg = platform::MachineRegistry());

// The value of key in section TESKAL; defaultText when the file, the section
// or the key is missing. A key present with an empty value gives the empty text.
std::string GetLangText(std::string_view key, std::string_view defaultText,
                        platform::Registry& reg = platform::MachineRegistry());
// The same in section UPSCUSTOM.
std::string GetCustomLangText(std::string_view key, std::string_view defaultText,
                              platform::Registry& reg = platform::MachineRegistry());

// GetLangText of "None", "Unknown", "Unavailable" and "Overrange", each with
// the default "???".
std::string GetTextNone(platform::Registry& reg = platform::MachineRegistry());
std::string GetTextUnknown(platform::Registry& reg = platform::MachineRegistry());
std::string GetTextUnavailable(platform::Registry& reg = platform::MachineRegistry());
std::string GetTextOverrange(platform::Registry& reg = platform::MachineRegistry());

// ---- Temporary file ----------------------------------------------------------

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::string TempFolder();

// A new, empty file of this user (mode 0600) in TempFolder, named "~QO" and
// six characters chosen by the system; its full name. The empty text when
// the folder cannot be written or the file cannot be made. The caller
// deletes it.
std::string MakeTempFileName();

// ---- Mail ----------------------------------------------------------------------

// The argv that opens the mail composer with subject and one attachment and
// no recipient, so that the user chooses them: exactly
// ["xdg-email", "--subject", subject, "--attach", attachment]. Texts go as
// they are, never through a shell.
std::vector<std::string> MailComposerArgv(const std::string& attachment, const std::string& subject);

// The file name an attachment is shown under: shownName with every '/' and
// NUL byte made '_'; "attachment" when that leaves nothing, "." or "..".
std::string MailAttachmentName(std::string_view shownName);

// The private folder (mode 0700, in TempFolder) that keeps copies of the
// files this process mailed. The mail program reads an attachment after the
// composer call has returned, and the callers delete their own file at once,
// so each copy lives until the folder goes: at the destruction of the
// object, which removes the folder with everything in it. The folder is made
// at the first Keep. Not thread-safe: the mailing programs call it from
// their user-interface thread.
class MailAttachmentFolder {
public:
    MailAttachmentFolder() = default;
    ~MailAttachmentFolder();
    MailAttachmentFolder(const MailAttachmentFolder&) = delete;
    MailAttachmentFolder& operator=(const MailAttachmentFolder&) = delete;

    // Copies file into a subfolder of its own (so that two mails with the
    // same shown name keep both) under MailAttachmentName(shownName); the
    // copy's full name, or the empty text when the folder or the copy cannot
    // be made.
    std::string Keep(const std::string& file, std::string_view shownName);
    // The folder; empty until the first successful Keep.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    unsigned next_ = 0;
};

// The folder of this process's mails, removed when the program ends normally.
MailAttachmentFolder& ProcessMailAttachments();

// Opens a new mail in the desktop's mail composer with the subject and the
// file attached under shownName, and waits for the composer command to end
// (the usual composers return once the window is open; a mail program that
// runs in the foreground holds the call, as a modal compose window would).
// True only when it ends with exit code 0; false when the file cannot be
// kept, xdg-email is missing or fails. Never raises.
bool SendFileByMail(const std::string& filePath, std::string_view shownName, const std::string& subject);
// The same with the attachments kept in folder.
bool SendFileByMail(MailAttachmentFolder& folder, const std::string& filePath, std::string_view shownName,
                    const std::string& subject);

}  // namespace ondalink

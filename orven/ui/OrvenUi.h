#pragma once

// What the FTP client's logic needs from its windows: the message log, the
// input prompts, message boxes, the beep and the wait cursor. The main window
// implements OrvenUi; tests install a fake that records and answers.

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

// Message box flags and answers, by the numbers the callers pass and get back.
inline constexpr unsigned MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_YESNOCANCEL = 0x0003,
                          MB_YESNO = 0x0004, MB_RETRYCANCEL = 0x0005, MB_ICONSTOP = 0x0010,
                          MB_ICONQUESTION = 0x0020, MB_ICONEXCLAMATION = 0x0030,
                          MB_ICONINFORMATION = 0x0040, MB_DEFBUTTON2 = 0x0100;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7;

enum class PromptKind { Text, Password, Directory };

class OrvenUi {
public:
    virtual ~OrvenUi() = default;

    // One line for the message log (already formatted; may be a debug line).
    virtual void logLine(std::string_view line) = 0;

    // A modal one-line prompt over the main window. answer holds the initial
    // text on entry and the typed text (at most 69 characters) on Ok.
    virtual bool prompt(PromptKind kind, std::string_view text, unsigned helpContext,
                        std::string& answer) = 0;

    // A message box captioned "ORVEN"; returns IDOK, IDYES, ...
    virtual int messageBox(std::string_view text, unsigned flags) = 0;

    virtual void beep() = 0;

    // The wait cursor while a network operation runs.
    virtual void setBusy(bool busy) = 0;
};

// The interface in use; a quiet default (logs to nothing, cancels every
// prompt, answers boxes with their first button) until one is installed.
OrvenUi& ui();
void setUi(OrvenUi* ui); // nullptr restores the default
// An interface for the calling thread alone (a worker that must not touch the
// windows), in front of the one setUi installed; nullptr takes it away.
void setThreadUi(OrvenUi* ui);

// The shared answer buffer of the prompts (69 usable characters) and the help
// context of the next prompt (0 when none).
inline constexpr std::size_t kInputTextSize = 70;
extern std::string inputText;
extern unsigned helpContext;

// The message log's two entry points. The formatted form writes into a
// 256-byte buffer; text from users, files or servers goes in as "%s" only.
void logMessage(std::string_view text);
void logMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The input prompts: format the prompt, ask, and on Ok leave the answer in
// inputText and, when buffer is given, copy it back there too (buffer's text
// is also the initial text). helpContext is reset when the prompt closes.
// Return 1 for Ok and 0 for Cancel.
int askText(std::string* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int askPassword(std::string* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int askDirectory(std::string* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A box captioned "ORVEN" with the text as it stands.
int messageBox(std::string_view text, unsigned flags = MB_OK);

// The remote directory names askDirectory offers in its combo box; the
// listing cache installs the provider (none: an empty combo).
using DirectoryNamesProvider = std::function<std::vector<std::string>()>;
void setDirectoryNamesProvider(DirectoryNamesProvider provider);
std::vector<std::string> directoryNames();

// The two temporary files the main window obtains at creation: remote
// listings go to the first, remote files fetched for viewing to the second.
// Empty until the window exists.
std::string& listingTempFile();
std::string& viewTempFile();

} // namespace orven

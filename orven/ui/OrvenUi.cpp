/*
 * Routes log lines, prompts and message boxes to the interface in force: the calling thread's own
 * first, then the installed one, with a silent default when neither is set. The three prompt
 * functions format their text and share one path, which asks, clears the help context and leaves
 * an accepted answer in inputText. The setters keep bare pointers, so an interface has to stay
 * alive for as long as it is installed.
 */
#include "OrvenUi.h"

#include <cstdio>

namespace orven {

std::string inputText;
unsigned helpContext = 0;

namespace {

class QuietUi : public OrvenUi {
public:
    void logLine(std::string_view) override {}
    bool prompt(PromptKind, std::string_view, unsigned, std::string&) override { return false; }
    int messageBox(std::string_view, unsigned flags) override {
        // The low four bits hold the button set; icon and default button sit above them. 0x0124
        // (yes/no, question icon, second button default) masks to 4 and gets IDNO; without
        // MB_DEFBUTTON2 it gets IDYES.
        switch (flags & 0x0F) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
        }
    }
    void beep() override {}
    void setBusy(bool) override {}
};

QuietUi g_quiet;
OrvenUi* g_ui = &g_quiet;
// A worker thread's own interface (the transfer queue's connections), or none.
thread_local OrvenUi* t_ui = nullptr;

// Text beyond 255 characters is cut off, and a formatting failure yields an empty prompt.
std::string formatPrompt(const char* format, va_list args) {
    char buf[256];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    return n < 0 ? std::string() : std::string(buf);
}

int ask(PromptKind kind, std::string* buffer, const std::string& text) {
    std::string answer = buffer ? *buffer : std::string();
    const bool ok = ui().prompt(kind, text, helpContext, answer);
    // Reset before the result is looked at, so a cancelled prompt doesn't pass its help context on
    // to the next one.
    helpContext = 0;
    if (!ok) {
        return 0;
    }
    if (answer.size() > kInputTextSize - 1) {
        answer.resize(kInputTextSize - 1);
    }
    inputText = answer;
    // A directory answer is left in inputText alone; the caller's buffer keeps its initial text.
    if (buffer && kind != PromptKind::Directory) {
        *buffer = answer;
    }
    return 1;
}

} // namespace

OrvenUi& ui() {
    return t_ui ? *t_ui : *g_ui;
}

void setThreadUi(OrvenUi* u) {
    t_ui = u;
}

void setUi(OrvenUi* u) {
    g_ui = u ? u : &g_quiet;
}

void logMessage(std::string_view text) {
    ui().logLine(text);
}

void logMessagef(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    ui().logLine(buf);
}

int askText(std::string* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatPrompt(format, args);
    va_end(args);
    return ask(PromptKind::Text, buffer, text);
}

int askPassword(std::string* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatPrompt(format, args);
    va_end(args);
    return ask(PromptKind::Password, buffer, text);
}

int askDirectory(std::string* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatPrompt(format, args);
    va_end(args);
    return ask(PromptKind::Directory, buffer, text);
}

int messageBox(std::string_view text, unsigned flags) {
    return ui().messageBox(text, flags);
}

namespace {
DirectoryNamesProvider& directoryProvider() {
    static DirectoryNamesProvider p;
    return p;
}
} // namespace

void setDirectoryNamesProvider(DirectoryNamesProvider provider) {
    directoryProvider() = std::move(provider);
}

std::vector<std::string> directoryNames() {
    const auto& p = directoryProvider();
    // Calling an empty std::function throws, so having no provider is answered with an empty list.
    return p ? p() : std::vector<std::string>{};
}

std::string& listingTempFile() {
    static std::string path;
    return path;
}

std::string& viewTempFile() {
    static std::string path;
    return path;
}

} // namespace orven

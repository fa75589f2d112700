/*
 * Builds help and version text as complete strings, then writes each string to a standard stream
 * with a single call. answerOption joins the two halves: it picks the text for an option word,
 * sends it to the right stream and returns the status for the caller to exit with.
 * firstOwnArgument works apart from this, scanning argv past the options the toolkit takes. The
 * functions share no state besides the constant option lists.
 */
#include "ProgramHelp.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

void appendRows(std::string& out, std::string_view title, const std::vector<HelpRow>& rows) {
    if (rows.empty()) {
        return;
    }
    std::size_t width = 0;
    for (const HelpRow& r : rows) {
        width = std::max(width, r.left.size());
    }
    out += '\n';
    out += title;
    out += ":\n";
    for (const HelpRow& r : rows) {
        out += "  ";
        out += r.left;
        // Pads to the widest left text plus two spaces: with "-h" and "-i FILE" the width is 7, so
        // "-h" gets 7 spaces and "-i FILE" gets 2. Widths count bytes, so columns line up for
        // ASCII text.
        out.append(width - r.left.size() + 2, ' ');
        out += r.right;
        out += '\n';
    }
}

void writeTo(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    // Flushing here keeps the order of output when standard output and standard error go to the
    // same place.
    std::fflush(f);
}

// The toolkit's own command-line options; those in the first list take a value.
constexpr std::string_view kToolkitWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::string_view kToolkitFlags[] = {"reverse", "widgetcount", "nograb",
                                              "dograb",  "sync",        "qmljsdebugger"};

} // namespace

int firstOwnArgument(int argc, char** argv) {
    int i = 1;
    while (i < argc) {
        std::string_view a = argv[i];
        // A plain word or a lone "-" ends the scan.
        if (a.size() < 2 || a.front() != '-') {
            break;
        }
        a.remove_prefix(a.starts_with("--") ? 2 : 1);
        const std::string_view key = a.substr(0, a.find('='));
        // Without '=', find gives npos and key is all of a, so the sizes match.
        const bool hasValue = key.size() < a.size();
        if (std::find(std::begin(kToolkitWithValue), std::end(kToolkitWithValue), key) !=
            std::end(kToolkitWithValue)) {
            // "-style=x" takes one argument, "-style x" two.
            i += hasValue ? 1 : 2;
        } else if (std::find(std::begin(kToolkitFlags), std::end(kToolkitFlags), key) !=
                   std::end(kToolkitFlags)) {
            ++i;
        } else {
            break;
        }
    }
    // A value option at the very end steps past argc: with argc 2, "-style" leaves i at 3, and
    // this returns 2.
    return std::min(i, argc);
}

std::string formatHelp(const ProgramHelp& help) {
    std::string out;
    bool first = true;
    for (std::string_view form : help.forms) {
        // Both prefixes are seven characters wide, so the program names line up.
        out += first ? "Usage: " : "   or: ";
        out += help.name;
        if (!form.empty()) {
            out += ' ';
            out += form;
        }
        out += '\n';
        first = false;
    }
    if (!help.description.empty()) {
        out += '\n';
        out += help.description;
        if (out.back() != '\n') {
            out += '\n';
        }
    }
    appendRows(out, "Options", help.options);
    appendRows(out, "Exit status", help.exitStatus);
    if (!help.files.empty()) {
        out += "\nFiles:\n";
        for (const std::string& line : help.files) {
            out += "  " + line + '\n';
        }
    }
    return out;
}

std::string formatVersion(std::string_view name, std::string_view version) {
    std::string out(name);
    out += ' ';
    out += version;
    out += '\n';
    return out;
}

int answerOption(std::string_view word, std::string_view name, std::string_view version,
                 std::string (*usage)()) {
    if (word == "-h" || word == "--help") {
        writeOut(usage());
        return 0;
    }
    if (word == "--version") {
        writeOut(formatVersion(name, version));
        return 0;
    }
    writeError(std::string(name) + ": unknown option '" + std::string(word) + "'\n" + usage());
    return 2;
}

void writeOut(const std::string& text) {
    writeTo(stdout, text);
}

void writeError(const std::string& text) {
    writeTo(stderr, text);
}

} // namespace platform

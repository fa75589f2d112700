#pragma once

// What a program prints for --help and --version. Both are answered before
// any window or display exists, so they work from a script or a terminal
// without a desktop.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HelpRow {
    std::string_view left;  // "-i FILE", "0"
    std::string_view right; // what it does or means
};

struct ProgramHelp {
    std::string_view name;               // "talma"
    std::vector<std::string_view> forms; // each printed after "Usage: NAME " / "   or: NAME "
    std::string_view description;        // paragraphs, wrapped by the writer
    std::vector<HelpRow> options;        // "Options:" section
    std::vector<HelpRow> exitStatus;     // "Exit status:" section, left out when empty
    std::vector<std::string> files;      // "Files:" section, one line each
};

// The whole help text, options and exit statuses in aligned columns.
std::string formatHelp(const ProgramHelp& help);

// "NAME VERSION" on one line.
std::string formatVersion(std::string_view name, std::string_view version);

// The index in argv of the first argument that is the program's own: the
// options the toolkit takes for itself (-platform NAME, -style NAME,
// -reverse, ...) are passed over, as the application object removes them.
int firstOwnArgument(int argc, char** argv);

// The answer to an option word: for -h and --help the usage, for --version
// the version, both on standard output, status 0; for any other word the
// word and the usage on standard error, status 2.
int answerOption(std::string_view word, std::string_view name, std::string_view version,
                 std::string (*usage)());

// Writes text to standard output or standard error, whole.
void writeOut(const std::string& text);
void writeError(const std::string& text);

} // namespace platform

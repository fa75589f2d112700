#include "Usage.h"

#include "platform/core/ProgramHelp.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"

#include <QByteArray>

#include <string_view>
#include <vector>

namespace orven {

namespace {

constexpr std::string_view kName = "orven";

// The switches the command line knows, as they are recognised (the word
// begins with `word`) and as the help shows them. A new switch is one more
// row here.
struct Switch {
    // For a row with anyCase the word must be written in lower case, since recognised lowers only
    // the argument before comparing.
    std::string_view word;
    bool anyCase;
    platform::HelpRow help;
};

const std::vector<Switch>& switches() {
    static const std::vector<Switch> s{
        {"-i", false, {"-i FILE", "read the settings from FILE instead of ORVEN.INI"}},
        {"-p", false, {"-p PROFILE", "start with the session profile PROFILE"}},
        {"-ask", true, {"-ask", "ask for the transfer's command line in a prompt"}},
        {"-ascii", false, {"-ascii", "transfer in ASCII mode (default: binary)"}},
        {"-resume",
         false,
         {"-resume", "take up a binary transfer that broke off where it stopped"}},
        {"-r",
         false,
         {"-r", "transfer the directory tree at the path, into or from the local directory"}},
        {"-batch",
         true,
         {"-batch", "with a transfer: no window, box or prompt; messages to stderr"}},
        {"-o", false, {"-o FILE", "with a fetch: write the file to FILE (as local:FILE)"}},
        {"-T",
         false,
         {"-T FILE", "send FILE to the remote path (into it when the path ends in /)"}},
        {"-q", false, {"-q, -s", "no progress meter (it shows only when stderr is a terminal)"}},
        {"-v", false, {"-v", "show the exchange with the server on stderr"}},
        {"--open",
         false,
         {"--open URL", "open the window connected at URL; a file link selects the file"}},
    };
    return s;
}

const std::vector<platform::HelpRow>& exitStatuses() {
    static const std::vector<platform::HelpRow> s{
        {"0", "the file (with -r: every file of the tree) was transferred whole; without a "
              "transfer: the window was closed"},
        {"1", "the transfer failed (refused, broken off, local file error) or was not understood"},
        {"2", "an unknown option, or -batch without a transfer"},
        {"3", "no connection or no logon to the host"},
        {"130, 143",
         "the transfer was stopped by SIGINT (Ctrl+C) or SIGTERM; a fetch keeps PATH.part"},
    };
    return s;
}

bool recognised(std::string_view word, const Switch& s) {
    if (word.size() < s.word.size()) {
        return false;
    }
    // Compares only as many characters as the switch has, so longer words match as well: "-asciix"
    // counts as "-ascii". "-ASK" matches because its row ignores case, while "-ASCII" does not.
    // The length test above keeps a shorter word from matching.
    const std::string_view head = word.substr(0, s.word.size());
    return s.anyCase ? QByteArray(head.data(), head.size()).toLower() ==
                           QByteArray(s.word.data(), s.word.size())
                     : head == s.word;
}

// The arguments as the program joins them, split again at blanks.
std::vector<std::string> words(int from, int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = from; i < argc; ++i) {
        std::string_view a = argv[i];
        while (!a.empty()) {
            // A blank at position 0 adds no word, so runs of blanks and empty arguments leave
            // nothing behind. The single argument "-i  my.ini" gives "-i", then drops the second
            // blank, then gives "my.ini". With no blank left, find returns npos and the whole rest
            // is taken.
            const std::size_t blank = a.find(' ');
            if (blank != 0) {
                out.emplace_back(a.substr(0, blank));
            }
            a.remove_prefix(blank == a.npos ? a.size() : blank + 1);
        }
    }
    return out;
}

} // namespace

std::string usageText() {
    platform::ProgramHelp help;
    help.name = kName;
    help.forms = {"[-i FILE] [-p PROFILE]",
                  "[-i FILE] [-p PROFILE] [-batch] HOST:PATH [local:PATH] [-ascii] [-resume]",
                  "[-i FILE] [-p PROFILE] [-batch] local:PATH HOST:PATH [-ascii] [-resume]",
                  "[-i FILE] [-p PROFILE] [-batch] -r HOST:PATH/ local:DIR",
                  "[-i FILE] [-p PROFILE] [-batch] -r local:DIR HOST:PATH/",
                  "[-batch] [-q] [-v] URL [-o FILE] | -T FILE URL",
                  "[-i FILE] --open URL",
                  "[-i FILE] [-p PROFILE] -ask",
                  "--help | --version"};
    help.description =
        "A two-pane FTP client. Without a transfer on the command line its main window\n"
        "opens. With one, it fetches or sends that one file without asking and ends:\n"
        "HOST:PATH is the remote file, local:PATH the local one (left out, a fetch goes\n"
        "to the current directory under the remote name). HOST:PATH may also be written\n"
        "ftp://HOST/PATH, file://HOST/PATH or //HOST/PATH; ftpes://HOST/PATH logs on\n"
        "over explicit TLS and ftps://HOST/PATH over implicit TLS (port 990), with the\n"
        "server's certificate checked (an untrusted one ends the run with status 3).\n"
        "IPv6 addresses go in brackets: ftp://[::1]:2121/PATH. A HOST that names a\n"
        "profile of ORVEN.INI logs on with that profile's user and saved password; any\n"
        "other logs on as \"anonymous\" with MAILADDR (anonymous@ when none is saved)\n"
        "as the password.\n"
        "A fetched file arrives as PATH.part and replaces an existing local file of the\n"
        "name only when it came whole; otherwise the old file stays and PATH.part keeps\n"
        "what arrived; with -resume a later run fetches only the rest of it (REST), and\n"
        "a send goes on where a shorter copy on the server ends. Where the server offers\n"
        "them, SIZE gives the size before a fetch and MDTM and MFMT carry the file's\n"
        "modification time over (KEEPTIME=0 in ORVEN.INI keeps the times of this\n"
        "computer). Every message of such a run also goes to standard error; without\n"
        "a display, or with -batch, no message box is shown and nothing waits. On a\n"
        "terminal a one-line progress meter shows the bytes, the rate and the time left.\n"
        "A URL may carry the user and password: ftp://USER:PASSWORD@HOST/PATH (escape\n"
        "\"@\" as %40). A host no profile names gets passive data connections (EPSV,\n"
        "then PASV, then PORT).\n"
        "With -r the paths name directories: the whole tree is fetched into local:DIR\n"
        "(or sent from it), directories made as needed, links listed and not followed;\n"
        "a file that fails is tried again, and each one that still fails is named.\n";
    for (const Switch& s : switches()) {
        help.options.push_back(s.help);
    }
    help.options.push_back({"-h, --help", "show this help and exit"});
    help.options.push_back({"--version", "show the version and exit"});
    help.exitStatus = exitStatuses();
    help.files = {
        "settings: ORVEN.INI beside the program, else in $ORVEN_HOME,",
        "  $XDG_CONFIG_HOME/orven or ~/.config/orven (one in the current directory",
        "  only with -i ORVEN.INI)",
        "help: " + platform::ui::locateHelpFile(helpFilePath()),
    };
    return platform::formatHelp(help);
}

int answerInformationOptions(int argc, char** argv) {
    const std::vector<std::string> w = words(platform::firstOwnArgument(argc, argv), argc, argv);
    std::size_t i = 0;
    // "-i FILE" and "-p PROFILE" come first, in that order.
    for (const Switch* s : {&switches()[0], &switches()[1]}) {
        if (i < w.size() && recognised(w[i], *s)) {
            // Steps over the switch and its value. For "-p work --help" the index goes from 0 to 2
            // and "--help" is examined. When the value is missing the index passes the end, which
            // the size test below catches.
            i += 2;
        }
    }
    if (i >= w.size()) {
        return -1;
    }
    const std::string& first = w[i];
    // A plain word, such as a transfer's HOST:PATH, and a lone "-" are not options; the program
    // goes on with them.
    if (first.size() < 2 || first.front() != '-') {
        return -1;
    }
    // Must come before the last step, which would otherwise be handed the program's own switches
    // as options it does not know.
    for (const Switch& s : switches()) {
        if (recognised(first, s)) {
            return -1;
        }
    }
    // usageText is passed as a function, so the help, with its search for the help file, need not
    // be put together beforehand.
    return platform::answerOption(first, kName, PROGRAM_VERSION, usageText);
}

} // namespace orven

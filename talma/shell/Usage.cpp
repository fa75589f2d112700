/*
 * Builds the help text and decides whether the program prints something and exits or goes on to
 * connect. AnswerInformationOptions returns -1 to go on, otherwise an exit status. It looks at the
 * first argument, and for -site and -ssh also at whether another follows. Serial addresses are
 * tested first, then the connect options, and last other words with a leading dash, which go to
 * the platform's option handler.
 */
#include "Usage.h"

#include "CommandLine.h"
#include "TTerminal.h"

#include "emulation/EmulationLibrary.h"
#include "platform/core/ProgramHelp.h"
#include "platform/ui/HelpViewer.h"

#include <string_view>

namespace talma {

namespace {

constexpr std::string_view kName = "talma";

} // namespace

std::string UsageText() {
    platform::ProgramHelp help;
    help.name = kName;
    help.forms = {"",
                  "SCHEME://HOST[:PORT[/...]]",
                  "HOST [PORT]",
                  "HOST:PORT",
                  "ssh://[USER@]HOST[:PORT]",
                  "-ssh [USER@]HOST[:PORT]",
                  "serial:DEVICE[?speed=N&bits=N&parity=P&stop=N&flow=F]",
                  "-site NAME",
                  "-sitelist",
                  "--help | --version"};
    help.description =
        "A telnet terminal. Without arguments it starts with its site list; with a host\n"
        "it connects to it at once. PORT is a number or a service name; without one\n"
        "the port of the \"telnet\" service (23) is used. The word before \"://\" is\n"
        "not looked at, except \"ssh\": ssh:// and -ssh connect with SSH (port 22\n"
        "unless one is given, as USER or the local user), checking the host's key\n"
        "against ~/.ssh/known_hosts. serial:DEVICE opens a serial line, at 9600 bits per\n"
        "second, 8 data bits, no parity, 1 stop bit and no flow control unless the\n"
        "query says otherwise (serial:/dev/ttyUSB0?speed=115200&flow=rtscts).\n";
    help.options = {
        {"-ssh [USER@]HOST[:PORT]", "connect to HOST with SSH"},
        {"-site NAME", "connect to the site of that name in the site list"},
        {"-sitelist", "start with the site list"},
        {"-h, --help", "show this help and exit"},
        {"--version", "show the version and exit"},
    };
    help.files = {
        "settings: TALMA.INI in $TALMA_HOME, else $XDG_CONFIG_HOME/talma, else ~/.config/talma",
        "emulation modules: DLLDirectory of TALMA.INI, relative to " + EmulationHome(),
        "help: " + platform::ui::locateHelpFile(kHelpFile),
    };
    return platform::formatHelp(help);
}

int AnswerInformationOptions(int argc, char** argv) {
    const int at = platform::firstOwnArgument(argc, argv);
    // argv[argc] is null and a string_view cannot be built from it, so an empty command line has
    // to leave here.
    if (at >= argc) {
        return -1;
    }
    // Only the first argument can be an option: a host name never starts
    // with "-", and "-x://host" is a URL whose scheme is not looked at.
    const std::string_view first = argv[at];
    // A serial address without an error falls through; serial:/dev/ttyUSB0 has no leading dash, so
    // it reaches the -1 further down.
    if (const auto serial = ParseSerialCommandLine({std::string(first)});
        serial && !serial->error.empty()) {
        platform::writeError(std::string(kName) + ": " + serial->error + "\n" + UsageText());
        return 2;
    }
    // The three connect options start with a dash too, so they must be handled before the last
    // test, or answerOption would receive them.
    if (first == "-sitelist") {
        return -1;
    }
    if (first == "-site") {
        // Only the presence of a name counts: "-site Home" goes on with -1, a bare "-site" ends
        // with status 2.
        if (at + 1 < argc) {
            return -1;
        }
        platform::writeError(std::string(kName) + ": -site needs the name of a site\n" +
                             UsageText());
        return 2;
    }
    if (first == "-ssh") {
        if (at + 1 < argc) {
            return -1;
        }
        platform::writeError(std::string(kName) + ": -ssh needs [USER@]HOST[:PORT]\n" +
                             UsageText());
        return 2;
    }
    // A lone "-" is too short to be an option and goes on as a connect argument.
    if (first.size() < 2 || first.front() != '-' || first.find("://") != first.npos) {
        return -1;
    }
    return platform::answerOption(first, kName, PROGRAM_VERSION, UsageText);
}

} // namespace talma

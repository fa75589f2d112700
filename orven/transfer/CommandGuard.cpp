/*
 * Finds CR or LF in a command and refuses it, logging only the verb, cut at the first blank or
 * line break, so the name stays out of the log.
 */
#include "CommandGuard.h"

#include "ui/OrvenUi.h"

namespace orven {

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool commandIsSafe(std::string_view command) {
    if (!hasLineBreak(command)) {
        return true;
    }
    std::string_view verb = command.substr(0, command.find_first_of(" \r\n"));
    logMessagef("%.*s refused: the name contains a line break", static_cast<int>(verb.size()),
                verb.data());
    return false;
}

} // namespace orven

#include "Commands.h"
#include "OptionCommands.h"
#include "PaneCommands.h"
#include "QuickConnect.h"
#include "ShellCommands.h"
#include "TransferStatus.h"

#include <map>

namespace orven {

CommandHooks& commandHooks() {
    static CommandHooks hooks;
    return hooks;
}

namespace {
std::map<int, CommandHandler>& registry() {
    static std::map<int, CommandHandler> r;
    return r;
}
} // namespace

void registerCommand(int id, CommandHandler handler) {
    registry()[id] = std::move(handler);
}

const CommandHandler* registeredCommand(int id) {
    auto& r = registry();
    auto it = r.find(id);
    return it == r.end() || !it->second ? nullptr : &it->second;
}

void installCommandHooks() {
    [[maybe_unused]] CommandHooks& h = commandHooks();
    // One line per module, e.g. installControlCommands(h); the shell's own
    // first, so a module may replace any of them.
    installShellCommands(h);
    installTransferCommands(h);
    installPaneCommands(h);
    installOptionCommands();
    installQuickConnect();
}

} // namespace orven

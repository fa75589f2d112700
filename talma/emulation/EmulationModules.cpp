/*
 * Lists the emulation modules by loading each library in the module directory and asking it for
 * its name and version. No instance is started for this. A file that does not load or lacks
 * EmulationName is passed over silently, and a missing directory gives an empty list.
 */
#include "EmulationModules.h"

#include "EmulationLibrary.h"

#include "platform/core/Locations.h"
#include "platform/core/SharedLibrary.h"

#include <filesystem>

namespace talma {

std::vector<EmulationModuleFile> FindEmulationModules() {
    std::vector<EmulationModuleFile> found;
    const std::string dir = EmulationDirectory();
    const std::string suffix(platform::SharedLibrary::Suffix());
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // The size test must come first: for a name shorter than the suffix the subtraction would
        // wrap around.
        if (file.size() < suffix.size() ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            it->is_directory(ec)) {
            continue;
        }
        platform::SharedLibrary lib;
        if (!lib.load(platform::joinPath(dir, file))) {
            continue;
        }
        const auto name = lib.function<EmulationNameProc>("EmulationName");
        if (!name) {
            continue;
        }
        EmulationModuleFile item;
        const char* n = name();
        item.name = std::string(n ? n : "").substr(0, 50);
        item.fileName = file;
        item.hasSetup = lib.symbol("SetupEmulation") != nullptr;
        // A module without Version is still listed, with major left at 0.
        if (const auto version = lib.function<VersionProc>("Version")) {
            std::uint16_t major = 0, minor = 0;
            version(&major, &minor);
            item.major = major;
        }
        found.push_back(item);
    }
    return found;
}

} // namespace talma

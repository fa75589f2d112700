#pragma once

// The modules of the module directory: every library there that exports
// EmulationName, in directory order.

#include <string>
#include <vector>

namespace talma {

struct EmulationModuleFile {
    std::string name;     // what EmulationName gives, at most 50 characters
    std::string fileName; // without directory
    bool hasSetup = false;
    // The interface version the module names (2: an xterm-class module).
    int major = 0;
};

std::vector<EmulationModuleFile> FindEmulationModules();

} // namespace talma

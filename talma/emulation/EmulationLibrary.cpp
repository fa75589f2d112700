/*
 * Finds emulation modules on disk and binds their exports. EmulationPath builds on
 * EmulationDirectory, which reads the configured directory and falls back on EmulationHome.
 * Resolve then fills the entry points from an opened library, leaving the caller to check them
 * with Complete.
 */
#include "EmulationLibrary.h"

#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"

namespace talma {

// Every field is overwritten, so nothing from an earlier library remains. The pointers lead into
// lib and must not be called once it is released.
void EmulationEntryPoints::Resolve(const platform::SharedLibrary& lib) {
    // Starting and ending are looked up by export number, which means the symbols "Ordinal_1" and
    // "Ordinal_2".
    start = lib.function<StartEmulationProc>(1);
    end = lib.function<EndEmulationProc>(2);
    newBlock = lib.function<NewBlockProc>("NewBlock");
    getBlockCount = lib.function<GetBlockCountProc>("GetBlockCount");
    getBlock = lib.function<GetBlockProc>("GetBlock");
    name = lib.function<EmulationNameProc>("EmulationName");
    newKeyDown = lib.function<NewKeyDownProc>("NewKeyDown");
    mapKey = lib.function<MapKeyProc>("MapKey");
    version = lib.function<VersionProc>("Version");
    settings = lib.function<SetSettingsAccessProc>("SetSettingsAccess");
    getBlocks = lib.function<GetBlocksProc>("GetBlocks");
    setCharacterSet = lib.function<SetCharacterSetProc>("SetCharacterSet");
    setScreenSize = lib.function<SetScreenSizeProc>("SetScreenSize");
    terminalTypes = lib.function<TerminalTypesProc>("TerminalTypes");
    pageKeys = lib.function<PageKeysProc>("PageKeys");
    getCharacterSet = lib.function<GetCharacterSetProc>("GetCharacterSet");
}

std::string EmulationHome() {
    const std::string installed = platform::installedDirectory("lib/talma/emulations");
    return installed.empty() ? platform::programDirectory() : installed;
}

std::string EmulationDirectory() {
    const platform::ProfileFile ini(platform::settingsHome("talma") + "/TALMA.INI");
    std::string dir;
    ini.readString("Terminal", "DLLDirectory", ".", dir, 1025);
    // Trimmed before the test for ".", so "./" also means the home directory. A lone "/" is kept,
    // because trimming it would turn the root into an empty name.
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) {
        dir.pop_back();
    }
    const std::string home = EmulationHome();
    if (dir.empty() || dir == ".") {
        return home;
    }
    return platform::joinPath(home, dir);
}

std::string EmulationPath(const std::string& fileName) {
    // A relative name with a directory part stays below the module
    // directory too.
    return platform::joinPath(EmulationDirectory(), fileName);
}

} // namespace talma

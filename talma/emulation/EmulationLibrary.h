#pragma once

// A loaded emulation module and its nine entry points, set or cleared
// together, and the optional ones.

#include "emulation/EmulationModule.h"
#include "platform/core/SharedLibrary.h"

#include <string>

namespace talma {

struct EmulationEntryPoints {
    StartEmulationProc start = nullptr; // export 1
    EndEmulationProc end = nullptr;     // export 2
    NewBlockProc newBlock = nullptr;
    GetBlockCountProc getBlockCount = nullptr;
    GetBlockProc getBlock = nullptr;
    EmulationNameProc name = nullptr;
    NewKeyDownProc newKeyDown = nullptr;
    MapKeyProc mapKey = nullptr;
    VersionProc version = nullptr;
    SetSettingsAccessProc settings = nullptr; // optional
    GetBlocksProc getBlocks = nullptr;        // optional
    // Version 2, optional; used only with a module of major 2.
    SetCharacterSetProc setCharacterSet = nullptr;
    SetScreenSizeProc setScreenSize = nullptr;
    TerminalTypesProc terminalTypes = nullptr;
    PageKeysProc pageKeys = nullptr;
    GetCharacterSetProc getCharacterSet = nullptr;

    bool Complete() const {
        return start && end && newBlock && getBlockCount && getBlock && name && newKeyDown &&
               mapKey && version;
    }
    // Looks them all up in lib (null where missing).
    void Resolve(const platform::SharedLibrary& lib);
};

// What a relative DLLDirectory is taken from: lib/talma/emulations of an
// installed program (<prefix>/bin/talma), else the program's own directory;
// never the current one, so that no library planted where the user happens
// to start is run.
std::string EmulationHome();

// The directory the modules live in: DLLDirectory of [Terminal] in TALMA.INI
// ("." by default) without a trailing slash or backslash, a relative one
// taken from EmulationHome().
std::string EmulationDirectory();

// fileName joined to the module directory unless it is an absolute path.
std::string EmulationPath(const std::string& fileName);

} // namespace talma

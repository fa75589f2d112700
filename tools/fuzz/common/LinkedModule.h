#pragma once

// A module's exports linked into a fuzz target, handed to the emulation host
// as the program hands it a loaded module, and a reply target that only
// counts what the module answers.

#include "emulation/EmulationHost.h"

#include <cstddef>
#include <cstdint>

extern "C" {
const char* EmulationName(void);
void Version(uint16_t* major, uint16_t* minor);
EmulationInstance Ordinal_1(EmulationWindowHandle window, EmulationCursor* cursor);
void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance);
void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count);
uint16_t GetBlockCount(EmulationInstance instance);
void GetBlock(EmulationInstance instance, EmulationBlock* block);
uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message);
uint16_t MapKey(EmulationInstance instance, EmulationMessage* message);
const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size);
// Version 2 exports: only a target that calls LinkedModuleV2 needs them.
void SetCharacterSet(EmulationInstance instance, const char* charset);
const char* GetCharacterSet(EmulationInstance instance);
void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows);
const char* TerminalTypes(void);
int PageKeys(void);
}

namespace fuzzmodule {

struct Sink : talma::ReplyTarget {
    std::size_t bytes = 0;
    void SendData(const char*, std::size_t n) override { bytes += n; }
};

// The first interface's exports; packed hands over GetBlocks too, else the
// host takes the blocks one by one.
inline talma::EmulationEntryPoints LinkedModule(bool packed) {
    talma::EmulationEntryPoints e;
    e.start = &Ordinal_1;
    e.end = &Ordinal_2;
    e.newBlock = &NewBlock;
    e.getBlockCount = &GetBlockCount;
    e.getBlock = &GetBlock;
    e.name = &EmulationName;
    e.newKeyDown = &NewKeyDown;
    e.mapKey = &MapKey;
    e.version = &Version;
    e.getBlocks = packed ? &GetBlocks : nullptr;
    return e;
}

inline talma::EmulationEntryPoints LinkedModuleV2(bool packed) {
    talma::EmulationEntryPoints e = LinkedModule(packed);
    e.setCharacterSet = &SetCharacterSet;
    e.setScreenSize = &SetScreenSize;
    e.terminalTypes = &TerminalTypes;
    e.pageKeys = &PageKeys;
    e.getCharacterSet = &GetCharacterSet;
    return e;
}

} // namespace fuzzmodule

// The exports the terminal looks up (see emulation/EmulationModule.h), but
// for SetupEmulation, which needs widgets (Vt100Setup.cpp).

#include "Vt100Module.h"

#include "Vt100Settings.h"

namespace vt100 {

// Built at the first call, whichever export that comes from. The exports and the setup dialog
// share this one table, so the dialog can give new settings to the sessions already running.
emulations::ModuleInstances<Vt100Emulation>& Instances() {
    static emulations::ModuleInstances<Vt100Emulation> instances;
    return instances;
}

} // namespace vt100

namespace ex = emulations::exports;
using vt100::Instances;

extern "C" {

EMULATION_EXPORT const char* EmulationName(void) {
    return "VT100";
}

EMULATION_EXPORT void Version(uint16_t* major, uint16_t* minor) {
    // Either pointer may be null when the caller wants only the other number.
    if (major) {
        *major = 2;
    }
    if (minor) {
        *minor = 0;
    }
}

// Has to come before Ordinal_1 if stored settings are to be used, since LoadSettings gives the
// defaults without it.
EMULATION_EXPORT void SetSettingsAccess(const EmulationSettings* settings) {
    vt100::SetSettingsAccess(settings);
}

EMULATION_EXPORT EmulationInstance Ordinal_1(EmulationWindowHandle window,
                                             EmulationCursor* cursor) {
    // The settings are read afresh for each new session; window plays no part.
    return ex::Start(Instances(), cursor, vt100::LoadSettings());
}

EMULATION_EXPORT void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance) {
    ex::End(Instances(), instance);
}

EMULATION_EXPORT void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count) {
    ex::NewBlock(Instances(), instance, bytes, count);
}

// Asking for the count can itself add blocks: Vt100Emulation::BlockCount parses held input on once
// its queue is empty. Blocks already taken should therefore be applied before the next call.
EMULATION_EXPORT uint16_t GetBlockCount(EmulationInstance instance) {
    return ex::GetBlockCount(Instances(), instance);
}

EMULATION_EXPORT void GetBlock(EmulationInstance instance, EmulationBlock* block) {
    ex::GetBlock(Instances(), instance, block);
}

EMULATION_EXPORT const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size) {
    return ex::GetBlocks(Instances(), instance, size);
}

EMULATION_EXPORT uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message) {
    return ex::NewKeyDown(Instances(), instance, message);
}

EMULATION_EXPORT void SetCharacterSet(EmulationInstance instance, const char* charset) {
    ex::SetCharacterSet(Instances(), instance, charset);
}

EMULATION_EXPORT void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows) {
    ex::SetScreenSize(Instances(), instance, columns, rows);
}

EMULATION_EXPORT uint16_t MapKey(EmulationInstance instance, EmulationMessage* message) {
    return ex::MapKey(Instances(), instance, message);
}

} // extern "C"

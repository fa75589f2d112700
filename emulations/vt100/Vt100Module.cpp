// The exports the terminal looks up (see emulation/EmulationModule.h), but
// for SetupEmulation, which needs widgets (Vt100Setup.cpp).

#include "Vt100Module.h"

#include "Vt100Settings.h"

namespace vt100 {

std::map<EmulationInstance, std::unique_ptr<Vt100Emulation>>& Instances() {
    static std::map<EmulationInstance, std::unique_ptr<Vt100Emulation>> instances;
    return instances;
}

} // namespace vt100

namespace {

using vt100::Instances;

EmulationInstance g_next = 1;
// The program drives one instance: remember it rather than look it up on
// every call.
EmulationInstance g_lastHandle = 0;
vt100::Vt100Emulation* g_last = nullptr;

vt100::Vt100Emulation* Lookup(EmulationInstance h) {
    auto it = Instances().find(h);
    if (it == Instances().end()) {
        return nullptr;
    }
    g_lastHandle = h;
    g_last = it->second.get();
    return g_last;
}

// Called for every block: the usual case stays inline.
inline vt100::Vt100Emulation* Find(EmulationInstance h) {
    return h == g_lastHandle && g_last ? g_last : Lookup(h);
}

} // namespace

extern "C" {

EMULATION_EXPORT const char* EmulationName(void) {
    return "VT100";
}

EMULATION_EXPORT void Version(uint16_t* major, uint16_t* minor) {
    if (major) {
        *major = 2;
    }
    if (minor) {
        *minor = 0;
    }
}

EMULATION_EXPORT void SetSettingsAccess(const EmulationSettings* settings) {
    vt100::SetSettingsAccess(settings);
}

EMULATION_EXPORT EmulationInstance Ordinal_1(EmulationWindowHandle window,
                                             EmulationCursor* cursor) {
    auto e = std::make_unique<vt100::Vt100Emulation>(cursor);
    e->SetSettings(vt100::LoadSettings());
    EmulationInstance h = g_next++;
    if (g_next == 0) {
        g_next = 1;
    }
    Instances()[h] = std::move(e);
    return h;
}

EMULATION_EXPORT void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance) {
    if (instance == g_lastHandle) {
        g_lastHandle = 0;
        g_last = nullptr;
    }
    Instances().erase(instance);
}

EMULATION_EXPORT void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count) {
    if (auto* e = Find(instance); e && bytes) {
        e->Feed(bytes, count);
    }
}

EMULATION_EXPORT uint16_t GetBlockCount(EmulationInstance instance) {
    auto* e = Find(instance);
    return e ? e->BlockCount() : 0;
}

EMULATION_EXPORT void GetBlock(EmulationInstance instance, EmulationBlock* block) {
    auto* e = Find(instance);
    if (e && block) {
        e->NextBlock(*block);
    }
}

EMULATION_EXPORT const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size) {
    auto* e = Find(instance);
    uint32_t n = 0;
    const uint8_t* p = e ? e->TakeBlocks(n) : nullptr;
    if (size) {
        *size = n;
    }
    return p;
}

EMULATION_EXPORT uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message) {
    auto* e = Find(instance);
    return e && message ? e->KeyDown(*message) : 0;
}

EMULATION_EXPORT void SetCharacterSet(EmulationInstance instance, const char* charset) {
    if (auto* e = Find(instance)) {
        e->SetCharacterSet(charset);
    }
}

EMULATION_EXPORT void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows) {
    if (auto* e = Find(instance)) {
        e->SetScreenSize(columns, rows);
    }
}

EMULATION_EXPORT uint16_t MapKey(EmulationInstance instance, EmulationMessage* message) {
    auto* e = Find(instance);
    return e && message ? e->MapKey(*message) : 0;
}

} // extern "C"

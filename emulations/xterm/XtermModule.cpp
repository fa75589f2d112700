// The exports the terminal looks up (see emulation/EmulationModule.h),
// interface version 2, but for SetupEmulation, which needs widgets
// (XtermSetup.cpp). The settings (Answerback, CRMovesDown in section [XTERM]
// of XTERM.INI) are read at every start of an instance.

#include "XtermModule.h"

#include "common/ModuleInstances.h"

#include <cstdlib>

namespace {

using xterm::XtermEmulation;
namespace ex = emulations::exports;

// The running instances, looked up by handle. Find gives null for a handle that is not among them,
// which GetCharacterSet tests for.
emulations::ModuleInstances<XtermEmulation> g_instances;
// Null until SetSettingsAccess is called. Only the pointer is kept, so the terminal's structure
// must stay alive while the module uses it.
const EmulationSettings* g_settings = nullptr;

} // namespace

namespace xterm {

Settings LoadSettings() {
    Settings s;
    if (!g_settings || !g_settings->readString) {
        return s;
    }
    char buf[64];
    // The size passed is 31: 30 characters and the terminating zero, the same limit SaveSettings
    // cuts to.
    g_settings->readString(g_settings->context, "XTERM", "Answerback", "", buf, AnswerbackMax + 1);
    s.answerback = buf;
    g_settings->readString(g_settings->context, "XTERM", "CRMovesDown", "0", buf, sizeof buf);
    // A missing entry reads as the default "0"; text that is not a number also gives 0 and so
    // false.
    s.crMovesDown = std::atoi(buf) != 0;
    return s;
}

bool SaveSettings(const Settings& s) {
    if (!g_settings || !g_settings->writeString) {
        return false;
    }
    const std::string answerback = s.answerback.substr(0, AnswerbackMax);
    // Both values are written even if the first write fails; the result is true only when both
    // succeeded.
    const bool a = g_settings->writeString(g_settings->context, "XTERM", "Answerback",
                                           answerback.c_str()) != 0;
    const bool c = g_settings->writeString(g_settings->context, "XTERM", "CRMovesDown",
                                           s.crMovesDown ? "1" : "0") != 0;
    return a && c;
}

void ApplySettings(const Settings& s) {
    for (auto& [h, e] : g_instances) {
        // SetSettings copies the values, so each instance holds its own; one started later gets
        // them through LoadSettings.
        e->SetSettings(s);
    }
}

} // namespace xterm

extern "C" {

EMULATION_EXPORT const char* EmulationName(void) {
    return "XTERM";
}

EMULATION_EXPORT void Version(uint16_t* major, uint16_t* minor) {
    // Either pointer may be null when the caller wants just one of the numbers.
    if (major) {
        *major = 2;
    }
    if (minor) {
        *minor = 0;
    }
}

EMULATION_EXPORT const char* TerminalTypes(void) {
    // Zero-terminated names in a row. The literal's own final zero follows the written one, and
    // the empty name this makes ends the list.
    return "XTERM-256COLOR\0XTERM\0VT100\0";
}

// PgUp, PgDn and End go to the host; Shift+PgUp/PgDn stay the scroll-back's.
EMULATION_EXPORT int PageKeys(void) {
    return 1;
}

EMULATION_EXPORT void SetSettingsAccess(const EmulationSettings* settings) {
    g_settings = settings;
}

EMULATION_EXPORT EmulationInstance Ordinal_1(EmulationWindowHandle window,
                                             EmulationCursor* cursor) {
    // Settings are read afresh for each new instance, so SetSettingsAccess has to come first for
    // stored values to count.
    return ex::Start(g_instances, cursor, xterm::LoadSettings());
}

EMULATION_EXPORT void Ordinal_2(EmulationWindowHandle window, EmulationInstance instance) {
    ex::End(g_instances, instance);
}

EMULATION_EXPORT void SetCharacterSet(EmulationInstance instance, const char* charset) {
    // Hands g_instances to a shared helper, as the exports below do, except GetCharacterSet, which
    // translates this emulation's own Charset values.
    ex::SetCharacterSet(g_instances, instance, charset);
}

EMULATION_EXPORT const char* GetCharacterSet(EmulationInstance instance) {
    const XtermEmulation* e = g_instances.Find(instance);
    if (!e) {
        // An unknown handle gives null, while a known one gives one of the constant names, which
        // the caller does not free.
        return nullptr;
    }
    switch (e->CharacterSet()) {
    case xterm::Charset::Cp437:
        return EMULATION_CHARSET_CP437;
    case xterm::Charset::Latin1:
        return EMULATION_CHARSET_LATIN1;
    case xterm::Charset::Utf8:
        break;
    }
    return EMULATION_CHARSET_UTF8;
}

EMULATION_EXPORT void SetScreenSize(EmulationInstance instance, uint16_t columns, uint16_t rows) {
    ex::SetScreenSize(g_instances, instance, columns, rows);
}

EMULATION_EXPORT void NewBlock(EmulationInstance instance, const uint8_t* bytes, uint16_t count) {
    ex::NewBlock(g_instances, instance, bytes, count);
}

EMULATION_EXPORT uint16_t GetBlockCount(EmulationInstance instance) {
    return ex::GetBlockCount(g_instances, instance);
}

EMULATION_EXPORT void GetBlock(EmulationInstance instance, EmulationBlock* block) {
    ex::GetBlock(g_instances, instance, block);
}

EMULATION_EXPORT const uint8_t* GetBlocks(EmulationInstance instance, uint32_t* size) {
    return ex::GetBlocks(g_instances, instance, size);
}

EMULATION_EXPORT uint16_t NewKeyDown(EmulationInstance instance, EmulationMessage* message) {
    return ex::NewKeyDown(g_instances, instance, message);
}

EMULATION_EXPORT uint16_t MapKey(EmulationInstance instance, EmulationMessage* message) {
    return ex::MapKey(g_instances, instance, message);
}

} // extern "C"

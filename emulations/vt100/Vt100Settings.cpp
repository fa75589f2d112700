/*
 * Loads and saves the two VT100 settings through the callbacks last given to SetSettingsAccess,
 * with defaults or false while there are none; only the pointer is kept, so its target must
 * outlive later loads and saves.
 */
#include "Vt100Settings.h"

#include <cstdlib>

namespace vt100 {

namespace {
constexpr char kSection[] = "VT100";
const EmulationSettings* g_access = nullptr;
} // namespace

void SetSettingsAccess(const EmulationSettings* access) {
    g_access = access;
}

Settings LoadSettings() {
    Settings s;
    if (!g_access || !g_access->readString) {
        return s;
    }
    char buf[AnswerbackMax + 1];
    g_access->readString(g_access->context, kSection, "Answerback", "", buf, sizeof buf);
    s.answerback = buf;
    char flag[16];
    g_access->readString(g_access->context, kSection, "CRMovesDown", "0", flag, sizeof flag);
    s.crMovesDown = std::atoi(flag) != 0;
    return s;
}

bool SaveSettings(const Settings& s) {
    if (!g_access || !g_access->writeString) {
        return false;
    }
    // Cut to 30 characters, so that what is saved fits the 31-byte buffer in LoadSettings.
    const std::string answerback = s.answerback.substr(0, AnswerbackMax);
    const bool a =
        g_access->writeString(g_access->context, kSection, "Answerback", answerback.c_str()) != 0;
    const bool c = g_access->writeString(g_access->context, kSection, "CRMovesDown",
                                         s.crMovesDown ? "1" : "0") != 0;
    return a && c;
}

} // namespace vt100

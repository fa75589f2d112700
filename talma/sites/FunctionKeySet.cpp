/*
 * Holds the definitions in memory and moves them to and from an ini file. A KeyTable value indexes
 * both tables_ and kFormats, so the enum and the two arrays must keep the same order. Load and
 * Save go through Set and Get, which check the key and turn F1 into index 0.
 */
#include "FunctionKeySet.h"

#include "platform/core/ProfileFile.h"

namespace talma {

namespace {

constexpr const char* kSection = "Keyboard";
// These are key names in the settings file: under another spelling, strings already saved there
// would no longer be found.
constexpr const char* kFormats[4] = {"Normal_F", "Shift_F", "Ctrl_F", "ShifCtrl_F"};

bool validKey(int key) {
    return key >= 1 && key <= kFunctionKeyCount;
}

} // namespace

KeyTable FunctionKeySet::TableFor(bool shift, bool ctrl) {
    // Both modifiers are tested first, because the test for Ctrl alone would match them too.
    if (shift && ctrl) {
        return KeyTable::ShiftCtrl;
    }
    if (ctrl) {
        return KeyTable::Ctrl;
    }
    return shift ? KeyTable::Shift : KeyTable::Normal;
}

std::string FunctionKeySet::KeyName(KeyTable table, int key) {
    return kFormats[static_cast<int>(table)] + std::to_string(key);
}

const std::string& FunctionKeySet::Get(KeyTable table, int key) const {
    // Static, so that the returned reference stays valid after the call.
    static const std::string none;
    if (!validKey(key)) {
        return none;
    }
    return tables_[static_cast<int>(table)][static_cast<std::size_t>(key - 1)];
}

void FunctionKeySet::Set(KeyTable table, int key, std::string_view text) {
    if (validKey(key)) {
        tables_[static_cast<int>(table)][static_cast<std::size_t>(key - 1)] =
            std::string(text.substr(0, kFunctionKeyTextLength));
    }
}

void FunctionKeySet::Load(const platform::ProfileFile& ini) {
    for (int t = 0; t < 4; ++t) {
        for (int n = 1; n <= kFunctionKeyCount; ++n) {
            std::string value;
            // A key missing from the file reads as empty, so loading also clears a definition held
            // before.
            ini.readString(kSection, KeyName(KeyTable(t), n), "", value,
                           kFunctionKeyTextLength + 1);
            Set(KeyTable(t), n, value);
        }
    }
}

bool FunctionKeySet::Save(platform::ProfileFile& ini) const {
    bool ok = true;
    for (int t = 0; t < 4; ++t) {
        for (int n = 1; n <= kFunctionKeyCount; ++n) {
            const std::string& value = Get(KeyTable(t), n);
            const std::string key = KeyName(KeyTable(t), n);
            if (value.empty()) {
                // Deleting is tried just for keys that exist, so absent ones have no influence on
                // ok.
                if (ini.hasKey(kSection, key)) {
                    ok = ini.deleteKey(kSection, key) && ok;
                }
            } else {
                // ok stands last so that the write is still carried out after an earlier failure;
                // placed first, it would skip all the remaining keys.
                ok = ini.writeString(kSection, key, value) && ok;
            }
        }
    }
    return ok;
}

} // namespace talma

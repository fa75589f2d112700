#pragma once

// The function-key strings: four tables (plain, Shift, Ctrl, Shift+Ctrl) of
// twelve definitions, entry i for F(i + 1). An empty string is "no
// definition". Kept in [Keyboard] of TALMA.INI as Normal_F1 .. ShifCtrl_F12.

#include <array>
#include <string>
#include <string_view>

namespace platform {
class ProfileFile;
}

namespace talma {

enum class KeyTable { Normal = 0, Shift = 1, Ctrl = 2, ShiftCtrl = 3 };

inline constexpr int kFunctionKeyCount = 12;
inline constexpr int kFunctionKeyTextLength = 200; // characters kept per definition

class FunctionKeySet {
public:
    // The table the modifier state chooses.
    static KeyTable TableFor(bool shift, bool ctrl);
    // "Normal_F%d", "Shift_F%d", "Ctrl_F%d", "ShifCtrl_F%d" for key 1..12.
    static std::string KeyName(KeyTable table, int key);

    // key is 1..12; out-of-range keys read as empty and are not stored.
    const std::string& Get(KeyTable table, int key) const;
    void Set(KeyTable table, int key, std::string_view text); // cut to 200 characters
    bool operator==(const FunctionKeySet&) const = default;

    // Reads the 48 keys of [Keyboard] (at most 200 characters each).
    void Load(const platform::ProfileFile& ini);
    // Writes the 48 keys; a key without a definition is removed from the file.
    // False when the file could not be written.
    bool Save(platform::ProfileFile& ini) const;

private:
    std::array<std::array<std::string, kFunctionKeyCount>, 4> tables_;
};

} // namespace talma

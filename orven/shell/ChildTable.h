#pragma once

// The 43 children of the main window, in creation order.

#include <array>
#include <cstdint>

namespace orven {

enum class ChildClass { Static, ScrollBar, ListBox, Button, Edit };

// Style bits the window needs to know (the rest are implied by the class).
namespace style {
inline constexpr unsigned TabStop = 0x0001, Sort = 0x0002, UseTabStops = 0x0004, HScroll = 0x0008,
                          Radio = 0x0010, AlignRight = 0x0020, NoWordWrap = 0x0040, Border = 0x0080;
}

struct ChildSpec {
    std::uint32_t helpContext;
    ChildClass cls;
    const char* text;
    int id; // -1: none
    unsigned style;
};

inline constexpr int kChildCount = 43;

// Indexes into the table.
namespace child {
inline constexpr int LocalPath = 0, RemotePath = 1, Status1 = 2, Status2 = 3, SendCount = 4,
                     RecvCount = 5, StatusScroll = 6, LocalDirs = 7, LocalFiles = 8, RemoteDirs = 9,
                     RemoteFiles = 10, SendButton = 11, ReceiveButton = 12;
// First of the ten pane controls (ChgDir, MkDir, RmDir, filter, View, Exec,
// Rename, Delete, Refresh, DirInfo).
inline constexpr int LocalColumn = 13, RemoteColumn = 23;
inline constexpr int LocalFilterEdit = 16, RemoteFilterEdit = 26;
inline constexpr int FirstRadio = 33, FirstBottom = 36; // 3 radios, 7 buttons
} // namespace child

extern const std::array<ChildSpec, kChildCount> kChildTable;

// The table index of the child with this control number; -1 when none.
int childIndexOfId(int id);

} // namespace orven

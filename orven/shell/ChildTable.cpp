/*
 * Lists the main window's child controls in a fixed order with their texts, command IDs and
 * styles, and finds an entry's index by its ID.
 */
#include "ChildTable.h"

namespace orven {

namespace {
using enum ChildClass;
constexpr unsigned kPush = style::TabStop;
constexpr unsigned kList = style::TabStop | style::Sort;
// Sort is left out here and added per entry: list 927 gets it, list 931 does not.
constexpr unsigned kFiles = style::TabStop | style::UseTabStops | style::HScroll;
} // namespace

// An entry's position is the index childIndexOfId returns, so moving one changes the index of
// others. In the two columns a remote button's ID is its local twin's plus one, as with ChgDir 933
// and 934. The accelerators in ShellMenus.h send these same IDs, such as 9000 for Connect, so both
// places must change together.
const std::array<ChildSpec, kChildCount> kChildTable = {{
    {140, Static, "", -1, style::NoWordWrap},
    {140, Static, "", -1, style::NoWordWrap},
    {140, Static, "", -1, 0},
    {140, Static, "", -1, 0},
    {140, Static, "", -1, style::AlignRight},
    {140, Static, "", -1, style::AlignRight},
    {10, ScrollBar, "", -1, 0},
    {180, ListBox, "", 924, kList},
    {220, ListBox, "", 927, kFiles | style::Sort},
    {180, ListBox, "", 929, kList},
    {220, ListBox, "", 931, kFiles},
    {220, Button, "-->", 939, kPush},
    {220, Button, "<--", 940, kPush},
    // Local column.
    {180, Button, "ChgDir", 933, kPush},
    {180, Button, "MkDir", 935, kPush},
    {180, Button, "RmDir", 937, kPush},
    {180, Edit, "*.*", 926, style::TabStop | style::Border},
    {230, Button, "View", 941, kPush},
    {180, Button, "Exec", 9045, kPush},
    {180, Button, "Rename", 947, kPush},
    {180, Button, "Delete", 945, kPush},
    {180, Button, "Refresh", 943, kPush},
    {180, Button, "DirInfo", 949, kPush},
    // Remote column.
    {180, Button, "ChgDir", 934, kPush},
    {180, Button, "MkDir", 936, kPush},
    {180, Button, "RmDir", 938, kPush},
    {180, Edit, "", 930, style::TabStop | style::Border},
    {230, Button, "View", 942, kPush},
    {180, Button, "Exec", 9046, kPush},
    {180, Button, "Rename", 948, kPush},
    {180, Button, "Delete", 946, kPush},
    {180, Button, "Refresh", 944, kPush},
    {180, Button, "DirInfo", 950, kPush},
    // Transfer modes: checked by the program, no tab stop.
    {200, Button, "ASCII", 1851, style::Radio},
    {200, Button, "Binary", 1852, style::Radio},
    {200, Button, "L 8", 1853, style::Radio},
    // Bottom row.
    {30, Button, "&Connect", 9000, kPush},
    {10, Button, "Ca&ncel", 9033, kPush},
    {230, Button, "&LogWnd", 9047, kPush},
    {10, Button, "&Help", 9041, kPush},
    {260, Button, "&Options", 5130, kPush},
    {10, Button, "&About", 9037, kPush},
    {10, Button, "E&xit", 9042, kPush},
}};

// The IDs from 0 up are unique in the table, so the first match is the only one: 924 gives index
// 7.
int childIndexOfId(int id) {
    // The labels and the scroll bar all carry -1; without this test a search for -1 would return
    // the first label, index 0.
    if (id < 0) {
        return -1;
    }
    for (int i = 0; i < kChildCount; ++i) {
        if (kChildTable[i].id == id) {
            return i;
        }
    }
    return -1;
}

} // namespace orven

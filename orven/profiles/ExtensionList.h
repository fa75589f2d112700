#pragma once

// The ASCII extension list (ORVEN.EXT): one file-name ending per line. In the
// "Auto Detect" transfer mode a file whose name ends with a listed text goes
// as ASCII, every other file as binary.

#include <string>
#include <string_view>
#include <vector>

namespace orven {

// Longest entry: a line is read in pieces of at most this many characters.
inline constexpr std::size_t kExtensionEntrySize = 9;

// The entries of the file in order, each at most 9 characters (a longer line
// gives several pieces); entries of one character or fewer are dropped.
// exists is false when the file could not be opened (the list is then
// ".TXT" alone).
std::vector<std::string> readExtensionList(const std::string& path, bool* exists = nullptr);

// Replaces the file: one entry per line, entries of one character or fewer
// left out. False (with the reason in *error) when it could not be written.
bool writeExtensionList(const std::string& path, const std::vector<std::string>& entries,
                        std::string* error = nullptr);

// 1 when the name is covered by the list in the file at path, else 0. A VMS
// version (";" and what follows) is not part of the test.
int isAsciiFile(std::string_view name, const std::string& path);

// The list's own search: the index of the first entry that begins with text
// (without regard to case), or -1.
int findEntryPrefix(const std::vector<std::string>& entries, std::string_view text);

} // namespace orven

#pragma once

// Local file names made from remote names: a short base and extension, made
// unique on request.

#include <functional>
#include <string>
#include <string_view>

namespace orven {

struct LocalNameRules {
    int hostType = 6000;        // 6029 keeps single blanks inside names
    bool receiveUnique = false; // RECU: never overwrite an existing file
    // Whether a file of that name exists (relative names: the current directory).
    std::function<bool(const std::string&)> exists;
};

// "VERYLONGFILENAME" -> "VERYLONG.FIL", "my:file.text" -> "my_file.tex",
// ".profile" -> "profile", "a.b.c" -> "a.b", "...." -> "aaremote".
std::string makeLocalName(std::string_view remoteName, const LocalNameRules& rules);

// The same with the current session's rules (host type, RECU, the disk).
std::string makeLocalName(std::string_view remoteName);

} // namespace orven

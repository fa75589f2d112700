#pragma once

// Local file names made from remote names: the remote name itself, made safe
// for the local disk, or (as an option) a DOS 8.3 name; made unique on request.

#include <functional>
#include <string>
#include <string_view>

namespace orven {

struct LocalNameRules {
    int hostType = 6000;        // 6029 keeps single blanks inside names
    bool receiveUnique = false; // RECU: never overwrite an existing file
    bool dosNames = false;      // DOSNAMES: a short base and extension
    // Whether a file of that name exists (relative names: the current directory).
    std::function<bool(const std::string&)> exists;
};

// The name after the last "/" or "\\" as it stands, with control characters
// as "_" and a leading "-" as "_" (so no program takes it for an option), cut
// to 255 bytes at a character boundary; "." and ".." and an empty name give
// "aaremote".
// With dosNames: "VERYLONGFILENAME" -> "VERYLONG.FIL", "my:file.text" ->
// "my_file.tex", ".profile" -> "profile", "a.b.c" -> "a.b", "...." -> "aaremote".
std::string makeLocalName(std::string_view remoteName, const LocalNameRules& rules);

// A name that is not taken yet: "name-1.ext", "name-2.ext", ... (the
// number before the last extension), checked with exists.
std::string numberedName(const std::string& name,
                         const std::function<bool(const std::string&)>& exists);

// The same with the current session's rules (host type, RECU, the disk).
std::string makeLocalName(std::string_view remoteName);

} // namespace orven

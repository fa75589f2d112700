#pragma once

// File associations: which program opens a file of a given extension. They
// are kept as the [Extensions] section of a profile file WIN.INI in the
// settings home, one key per extension (without the dot, at most three
// characters) whose value is the program, a blank and a placeholder made of
// '^', '.' and the extension, where '^' stands for the file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

struct Association {
    std::string extension; // lower case
    std::string command;
};

class AssociationTable {
public:
    // The default file: WIN.INI in the settings home.
    AssociationTable();
    explicit AssociationTable(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Every association with a non-empty value, in file order.
    std::vector<Association> list() const;

    // The value for an extension (at most size - 1 characters), empty when none.
    std::string lookup(std::string_view extension, std::size_t size = 256) const;

    bool write(std::string_view extension, std::string_view command);

private:
    std::string path_;
};

// The command the "Associate" dialog stores for an extension: without a '^'
// the placeholder " ^.ext" is appended; with one that does not name the
// extension, the text from '^' on becomes "^.ext".
std::string completeAssociation(std::string_view command, std::string_view extension);

// The words to start for a file with an associated value: the program part
// (the value up to its '^', or all of it) split into words, then the file's
// path as one separate argument. Nothing when the value has no program part.
std::optional<std::vector<std::string>> associatedCommand(std::string_view value,
                                                          const std::string& path);

// The extension of a path: the text after the first '.' of the file name.
std::string extensionOf(std::string_view path);

// A file that would run as a program when started: the extensions "exe",
// "com", "bat" and "pif", or a regular file with an execute bit.
bool isProgramFile(const std::string& path);

// How the logic reaches the windows while starting a file.
struct AssociationHooks {
    // Opens the "Associate" dialog with the extension filled in; true on OK.
    std::function<bool(const std::string& extension)> associate;
};
void setAssociationHooks(AssociationHooks hooks);

// Starts the file or its associated program, asking for an association when
// there is none. A program file is started only after the user agreed.
// Returns true when something was started.
bool runByAssociation(const std::string& path, AssociationTable& table);

} // namespace orven

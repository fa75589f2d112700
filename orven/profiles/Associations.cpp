/*
 * Looks up the command stored for a file's extension and starts it with that file as its last
 * argument. Program files take another path and start themselves once the user has agreed. The
 * table holds only the path of its profile file and opens that file anew on each call, so a value
 * written by one object is seen by the next lookup of another. When no value is stored, a hook
 * shared by the whole program can ask the user for one.
 */
#include "Associations.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/ProfileFile.h"
#include "platform/core/ProgramStart.h"
#include "ui/OrvenUi.h"

#include <cctype>

namespace orven {

namespace {

constexpr char kSection[] = "Extensions";

AssociationHooks& hooks() {
    static AssociationHooks h;
    return h;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
        // behaviour is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return r;
}

} // namespace

AssociationTable::AssociationTable()
    : path_(platform::joinPath(platform::settingsHome("orven"), "WIN.INI")) {}

std::vector<Association> AssociationTable::list() const {
    platform::ProfileFile f(path_);
    std::vector<Association> out;
    for (const auto& key : f.keys(kSection)) {
        std::string value = f.readString(kSection, key, "", 256);
        if (!value.empty()) {
            out.push_back({lower(key), std::move(value)});
        }
    }
    return out;
}

std::string AssociationTable::lookup(std::string_view extension, std::size_t size) const {
    return platform::ProfileFile(path_).readString(kSection, extension, "", size);
}

bool AssociationTable::write(std::string_view extension, std::string_view command) {
    return platform::ProfileFile(path_).writeString(kSection, extension, command);
}

// For "txt", "edit" becomes "edit ^.txt", and "edit ^.doc" becomes "edit ^.txt".
std::string completeAssociation(std::string_view command, std::string_view extension) {
    std::string cmd(command);
    const auto caret = cmd.find('^');
    if (caret == std::string::npos) {
        return cmd + " ^." + std::string(extension);
    }
    if (cmd.find(extension) == std::string::npos) {
        cmd.erase(caret);
        cmd += "^." + std::string(extension);
    }
    return cmd;
}

std::optional<std::vector<std::string>> associatedCommand(std::string_view value,
                                                          const std::string& path) {
    const auto caret = value.find('^');
    // Without a '^' the count is npos, so substr takes the whole value.
    std::vector<std::string> argv = platform::splitCommandLine(value.substr(0, caret));
    if (argv.empty()) {
        return std::nullopt;
    }
    // Added after the split, so a path with blanks stays one argument.
    argv.push_back(path);
    return argv;
}

std::string extensionOf(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// The name is tested first, so a file called "x.exe" counts without its status being read. The
// isRegular test leaves out directories, whose execute bit only means they can be entered.
bool isProgramFile(const std::string& path) {
    const std::string ext = lower(extensionOf(path));
    if (ext == "exe" || ext == "com" || ext == "bat" || ext == "pif") {
        return true;
    }
    platform::FileStatus st;
    return platform::fileStatus(path, st) && st.isRegular && st.isExecutable;
}

void setAssociationHooks(AssociationHooks h) {
    hooks() = std::move(h);
}

bool runByAssociation(const std::string& path, AssociationTable& table) {
    const std::string ext = extensionOf(path);
    if (isProgramFile(path)) {
        // Starting a program file runs whatever it holds, and it may have come
        // straight from a server: only when the user says so.
        const std::string question = "\"" + path +
                                     "\" is a program. Starting it runs whatever it contains.\n\n"
                                     "Do you want to start it?";
        if (messageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            return false;
        }
        return platform::startProgramArgv({path});
    }
    if (ext.empty()) {
        return false;
    }
    // Reached only for files that are not programs and have an extension.
    std::string value = table.lookup(ext);
    if (value.empty()) {
        if (!hooks().associate || !hooks().associate(ext)) {
            return false;
        }
        // The hook returns only true or false, so the command it led to has to be read back from
        // the table.
        value = table.lookup(ext);
        if (value.empty()) {
            return false;
        }
    }
    const auto argv = associatedCommand(value, path);
    return argv && platform::startProgramArgv(*argv);
}

} // namespace orven

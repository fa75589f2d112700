#pragma once

// The help viewer: opens a program's help file at a context number.
// A help file is an HTML page; topic n starts at the anchor <a name="n">,
// the index is the top of the page (context 0).

#include <string>
#include <vector>

namespace platform::ui {

void showHelp(const std::string& helpFile, unsigned context);

// Closes the viewer of this help file, if one is open.
void quitHelp(const std::string& helpFile);

// Where a help file named by the program is looked for: an absolute path as
// it stands, otherwise the program's own directory, then its "help" folder,
// then, for an installed program, <prefix>/share/<program>.
std::string locateHelpFile(const std::string& helpFile);

struct HelpRequest {
    std::string helpFile;
    unsigned context;
};

// While one exists, help requests are recorded instead of shown.
class ScriptedHelp {
public:
    ScriptedHelp();
    ~ScriptedHelp();
    const std::vector<HelpRequest>& requests() const { return requests_; }
    static ScriptedHelp* active();

private:
    friend void showHelp(const std::string&, unsigned);
    std::vector<HelpRequest> requests_;
    ScriptedHelp* previous_;
};

} // namespace platform::ui

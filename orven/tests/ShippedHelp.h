#pragma once

// Help requests checked against the page that ships with the program: each
// must lead the help viewer to that page (found beside the test as beside
// the program) and name a topic the page has.

#include "platform/core/Locations.h"
#include "platform/ui/HelpViewer.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orven {

inline std::string shippedHelpPath() {
    return platform::joinPath(platform::programDirectory(), "ORVEN.html");
}

// The topics opened, in order; a request for another file or for a topic the
// page lacks shows as "file#context" instead, so a comparison shows it.
inline std::vector<std::string> shippedTopics(const platform::ui::ScriptedHelp& help) {
    std::ifstream in(shippedHelpPath());
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> topics;
    for (const auto& r : help.requests()) {
        const std::string anchor =
            "<a name=\"" + (r.context == 0 ? std::string("index") : std::to_string(r.context)) +
            "\"";
        if (platform::ui::locateHelpFile(r.helpFile) == shippedHelpPath() &&
            page.find(anchor) != std::string::npos) {
            topics.push_back(std::to_string(r.context));
        } else {
            topics.push_back(r.helpFile + "#" + std::to_string(r.context));
        }
    }
    return topics;
}

} // namespace orven

/*
 * Shows help pages in text browser windows, one per resolved file path, kept in a map of guarded
 * pointers. A request is first offered to the innermost live ScriptedHelp, which records it and
 * ends the call; otherwise the path is resolved, a window is found or created, and it is scrolled
 * to the topic. Closing goes through the same path resolution, so both sides agree on the map key.
 */
#include "HelpViewer.h"

#include "platform/core/Locations.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <map>
#include <vector>

namespace platform::ui {

namespace {
ScriptedHelp* g_help = nullptr;

// The windows delete themselves on close, which turns the QPointer null while its map entry stays.
// A null entry therefore means that the window must be built again.
std::map<std::string, QPointer<QTextBrowser>>& viewers() {
    static std::map<std::string, QPointer<QTextBrowser>> v;
    return v;
}
} // namespace

// Recorders nest: each remembers the one before it and puts it back when destroyed, so they must
// be destroyed in reverse order of creation.
ScriptedHelp::ScriptedHelp() : previous_(g_help) {
    g_help = this;
}

ScriptedHelp::~ScriptedHelp() {
    g_help = previous_;
}

ScriptedHelp* ScriptedHelp::active() {
    return g_help;
}

std::string locateHelpFile(const std::string& helpFile) {
    if (!helpFile.empty() && helpFile.front() == '/') {
        return helpFile;
    }
    const std::string dir = programDirectory();
    std::vector<std::string> candidates{joinPath(dir, helpFile),
                                        joinPath(joinPath(dir, "help"), helpFile)};
    // Installed, the help lives in <prefix>/share/<program>.
    if (const std::string shared = installedDirectory("share/" + programName()); !shared.empty()) {
        candidates.push_back(joinPath(shared, helpFile));
    }
    for (const std::string& candidate : candidates) {
        if (fileExists(candidate)) {
            return candidate;
        }
    }
    // Nothing was found, so the first candidate is returned for the caller to name in its message.
    return joinPath(dir, helpFile);
}

void showHelp(const std::string& helpFile, unsigned context) {
    if (g_help) {
        g_help->requests_.push_back({helpFile, context});
        return;
    }
    const std::string path = locateHelpFile(helpFile);
    QPointer<QTextBrowser>& viewer = viewers()[path];
    // The page is loaded just once per window; later requests for the same path reuse it and
    // merely scroll.
    if (!viewer) {
        viewer = new QTextBrowser;
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setOpenExternalLinks(false);
        viewer->resize(640, 560);
        viewer->setWindowTitle(QString::fromLocal8Bit(helpFile.c_str()) + " - Help");
        if (QFile::exists(QString::fromLocal8Bit(path.c_str()))) {
            viewer->setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
        } else {
            viewer->setPlainText(QStringLiteral("The help file %1 was not found.")
                                     .arg(QString::fromLocal8Bit(path.c_str())));
        }
    }
    if (context != 0) {
        // Context 12 scrolls to the anchor named "12".
        viewer->scrollToAnchor(QString::number(context));
    } else {
        viewer->scrollToAnchor(QStringLiteral("index"));
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void quitHelp(const std::string& helpFile) {
    auto& v = viewers();
    for (auto it = v.begin(); it != v.end();) {
        if (it->first == locateHelpFile(helpFile)) {
            if (it->second) {
                it->second->close();
            }
            // erase returns the next entry, which keeps the loop valid after a removal.
            it = v.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace platform::ui

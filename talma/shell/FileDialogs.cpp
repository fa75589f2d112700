/*
 * Asks for files through Qt's open dialog or, while a script object exists, takes the next
 * scripted answer without creating a widget. Script objects form a chain through the shared
 * pointer: the constructor puts the new one in front and the destructor brings back the previous
 * one. They must therefore be destroyed in reverse order of creation.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace talma {

namespace {
ScriptedFileDialogs* g_scripted = nullptr;
}

ScriptedFileDialogs::ScriptedFileDialogs() : previous_(g_scripted) {
    g_scripted = this;
}

ScriptedFileDialogs::~ScriptedFileDialogs() {
    g_scripted = previous_;
}

ScriptedFileDialogs* ScriptedFileDialogs::active() {
    return g_scripted;
}

std::vector<std::string> ChooseFiles(QWidget* owner, const FileDialogRequest& request) {
    if (g_scripted) {
        g_scripted->requests_.push_back(request);
        if (g_scripted->answers_.empty()) {
            return {};
        }
        auto answer = std::move(g_scripted->answers_.front());
        g_scripted->answers_.pop_front();
        return answer;
    }
    QFileDialog dialog(owner, QString::fromStdString(request.title));
    QStringList filters;
    for (const auto& [text, pattern] : request.filters) {
        // Both values go in with one arg call, so a "%2" inside the description is not replaced.
        // "Text" and "*.txt" give "Text (*.txt)".
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(text),
                                                 QString::fromStdString(pattern));
    }
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog.selectNameFilter(filters.front());
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The flags rank: directory overrides multiple, which overrides mustExist.
    dialog.setFileMode(request.directory   ? QFileDialog::Directory
                       : request.multiple  ? QFileDialog::ExistingFiles
                       : request.mustExist ? QFileDialog::ExistingFile
                                           : QFileDialog::AnyFile);
    if (request.directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!request.proposedName.empty()) {
            dialog.setDirectory(QString::fromLocal8Bit(request.proposedName));
        }
    } else if (!request.proposedName.empty()) {
        dialog.selectFile(QString::fromStdString(request.proposedName));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    std::vector<std::string> files;
    for (const QString& f : dialog.selectedFiles()) {
        // Names leave in the local 8-bit encoding, which is also how FileViewer decodes its path.
        files.push_back(f.toLocal8Bit().toStdString());
    }
    return files;
}

} // namespace talma

#pragma once

// The open-file dialogs of the terminal (capture file, Show file, upload).
// Tests script them like message boxes: while a ScriptedFileDialogs exists
// every request is recorded and answered from its queue (empty: cancelled).

#include <deque>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace talma {

struct FileDialogRequest {
    std::string title;
    // (description, pattern) pairs; the first is selected.
    std::vector<std::pair<std::string, std::string>> filters;
    std::string proposedName;
    bool mustExist = false;
    bool multiple = false;
    // A folder rather than files (proposedName: the folder to start in).
    bool directory = false;
};

// The chosen files; empty when the user cancelled.
std::vector<std::string> ChooseFiles(QWidget* owner, const FileDialogRequest& request);

class ScriptedFileDialogs {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs();
    void queueAnswer(std::vector<std::string> files) { answers_.push_back(std::move(files)); }
    const std::vector<FileDialogRequest>& requests() const { return requests_; }
    static ScriptedFileDialogs* active();

private:
    friend std::vector<std::string> ChooseFiles(QWidget*, const FileDialogRequest&);
    std::deque<std::vector<std::string>> answers_;
    std::vector<FileDialogRequest> requests_;
    ScriptedFileDialogs* previous_;
};

} // namespace talma

/*
 * Shows the connection layers' messages and questions as modal boxes and turns the user's reply
 * into the value the layer waits for. Each call blocks until the box is closed, with the event
 * loop running meanwhile.
 */
#include "ShellLayerUi.h"

#include "layers/SshDriver.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace talma {

void ShellLayerUi::ShowMessage(std::string_view text, std::string_view caption, BoxOwner owner) {
    // Without a focus widget the active window is taken, and that may be null, which leaves the
    // box without an owner.
    QWidget* w = owner == BoxOwner::FocusWindow && QApplication::focusWidget()
                     ? QApplication::focusWidget()->window()
                     : QApplication::activeWindow();
    platform::ui::messageBox(w, text, caption);
}

HostKeyAnswer ShellLayerUi::AskUnknownHostKey(const HostKeyQuestion& q) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromLatin1(kSshCaption));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(HostKeyQuestionText(q)));
    QPushButton* once = box.addButton(QStringLiteral("Accept &once"), QMessageBox::AcceptRole);
    QPushButton* save = box.addButton(QStringLiteral("Accept and &save"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Return and Escape both land on Cancel, so a hasty key press does not accept an unknown key.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Both accept buttons have the same role, so the result of exec could not tell them apart; the
    // clicked button can. Whatever is neither of them counts as Cancel.
    if (box.clickedButton() == once) {
        return HostKeyAnswer::AcceptOnce;
    }
    if (box.clickedButton() == save) {
        return HostKeyAnswer::AcceptAndSave;
    }
    return HostKeyAnswer::Cancel;
}

std::optional<std::string> ShellLayerUi::AskSecret(const SecretRequest& r) {
    platform::ui::PromptRequest request;
    request.caption = r.caption;
    request.prompt = r.text;
    request.hidden = r.hidden;
    return platform::ui::prompt(QApplication::activeWindow(), request);
}

} // namespace talma

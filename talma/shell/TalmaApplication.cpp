#include "TalmaApplication.h"

#include "TTerminal.h"
#include "Usage.h"

#include "layers/LayerUi.h"
#include "layers/SshDriver.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace talma {

namespace {

// The layers' boxes, shown with the platform's message-box service.
class ShellLayerUi : public LayerUi {
public:
    void ShowMessage(std::string_view text, std::string_view caption, BoxOwner owner) override {
        QWidget* w = owner == BoxOwner::FocusWindow && QApplication::focusWidget()
                         ? QApplication::focusWidget()->window()
                         : QApplication::activeWindow();
        platform::ui::messageBox(w, text, caption);
    }

    HostKeyAnswer AskUnknownHostKey(const HostKeyQuestion& q) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QString::fromLatin1(kSshCaption));
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(HostKeyQuestionText(q)));
        QPushButton* once = box.addButton(QStringLiteral("Accept &once"), QMessageBox::AcceptRole);
        QPushButton* save =
            box.addButton(QStringLiteral("Accept and &save"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == once) {
            return HostKeyAnswer::AcceptOnce;
        }
        if (box.clickedButton() == save) {
            return HostKeyAnswer::AcceptAndSave;
        }
        return HostKeyAnswer::Cancel;
    }

    std::optional<std::string> AskSecret(const SecretRequest& r) override {
        platform::ui::PromptRequest request;
        request.caption = r.caption;
        request.prompt = r.text;
        request.hidden = r.hidden;
        return platform::ui::prompt(QApplication::activeWindow(), request);
    }
};

} // namespace

int RunTalma(int argc, char** argv) {
    if (const int status = AnswerInformationOptions(argc, argv); status >= 0) {
        return status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALMA"));
    ShellLayerUi layerUi;
    ScopedLayerUi scopedUi(&layerUi);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    int rc = 0;
    {
        TTerminal window(std::move(args));
        window.show();
        rc = app.exec();
    }
    return rc;
}

} // namespace talma

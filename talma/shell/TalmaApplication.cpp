#include "TalmaApplication.h"

#include "TTerminal.h"
#include "Usage.h"

#include "layers/LayerUi.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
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

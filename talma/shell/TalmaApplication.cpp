/*
 * Answers information options on the command line without creating a user interface; any other
 * start runs the main window until the event loop ends.
 */
#include "TalmaApplication.h"

#include "ShellLayerUi.h"
#include "TTerminal.h"
#include "Usage.h"

#include "platform/core/BrokenPipes.h"

#include <QApplication>

namespace talma {

int RunTalma(int argc, char** argv) {
    platform::ignoreBrokenPipes();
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
        // The inner scope destroys the window while app and layerUi still exist.
        TTerminal window(std::move(args));
        window.show();
        rc = app.exec();
    }
    return rc;
}

} // namespace talma

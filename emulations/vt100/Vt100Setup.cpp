// The module's setup dialog and its export.

#include "Vt100Module.h"
#include "Vt100Settings.h"
#include "ui_VT100SETUP.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

namespace {

// Modal on the application's active window. True on OK, with s changed.
bool RunSetupDialog(vt100::Settings& s) {
    if (!qApp) {
        return false;
    }
    QDialog dialog(QApplication::activeWindow());
    Ui::VT100SETUP ui;
    ui.setupUi(&dialog);
    ui.answerback->setMaxLength(vt100::AnswerbackMax);
    ui.answerback->setText(QString::fromStdString(s.answerback));
    ui.crMovesDown->setChecked(s.crMovesDown);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    s.answerback = ui.answerback->text().toStdString();
    s.crMovesDown = ui.crMovesDown->isChecked();
    return true;
}

} // namespace

extern "C" {

EMULATION_EXPORT void SetupEmulation(EmulationWindowHandle owner) {
    vt100::Settings s = vt100::LoadSettings();
    if (RunSetupDialog(s)) {
        vt100::SaveSettings(s);
        for (auto& [h, e] : vt100::Instances()) {
            e->SetSettings(s);
        }
    }
}

} // extern "C"

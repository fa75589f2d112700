// The module's setup dialog and its export: the answerback message and
// whether a carriage return also moves down a line.

#include "XtermModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Modal on the application's active window. True on OK, with s changed.
bool RunSetupDialog(xterm::Settings& s) {
    if (!qApp) {
        return false;
    }
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle("XTERM Setup");
    auto* answerback = new QLineEdit(QString::fromStdString(s.answerback));
    answerback->setMaxLength(xterm::AnswerbackMax);
    auto* crMovesDown = new QCheckBox("&CR moves down a line");
    crMovesDown->setChecked(s.crMovesDown);
    auto* form = new QFormLayout;
    form->addRow("&Answerback:", answerback);
    form->addRow(crMovesDown);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    s.answerback = answerback->text().toStdString();
    s.crMovesDown = crMovesDown->isChecked();
    return true;
}

} // namespace

extern "C" {

EMULATION_EXPORT void SetupEmulation(EmulationWindowHandle owner) {
    xterm::Settings s = xterm::LoadSettings();
    if (!RunSetupDialog(s)) {
        return;
    }
    xterm::ApplySettings(s);
    if (!xterm::SaveSettings(s)) {
        QMessageBox::warning(QApplication::activeWindow(), "XTERM Setup",
                             "The settings could not be saved; they hold until the program ends.");
    }
}

} // extern "C"

#include "Vt100Settings.h"

#include "ui_VT100SETUP.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QSettings>

#include <cstdlib>

namespace vt100 {

namespace {
constexpr int kAnswerbackMax = 30;
}

// The terminal's settings home: TALMA_HOME, else the per-user configuration
// directory.
std::string SettingsPath() {
    QString home;
    if (const char* h = std::getenv("TALMA_HOME"); h && *h) {
        home = QString::fromLocal8Bit(h);
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        home = QString::fromLocal8Bit(x) + QStringLiteral("/talma");
    } else {
        home = QDir::homePath() + QStringLiteral("/.config/talma");
    }
    return (home + QStringLiteral("/VT100.INI")).toStdString();
}

Settings LoadSettings() {
    QSettings ini(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    Settings s;
    s.answerback = ini.value(QStringLiteral("VT100/Answerback")).toString().toStdString();
    if (s.answerback.size() > kAnswerbackMax) {
        s.answerback.resize(kAnswerbackMax);
    }
    s.crMovesDown = ini.value(QStringLiteral("VT100/CRMovesDown"), 0).toInt() != 0;
    return s;
}

bool SaveSettings(const Settings& s) {
    QDir().mkpath(QString::fromStdString(SettingsPath()).section(QLatin1Char('/'), 0, -2));
    QSettings ini(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    ini.setValue(QStringLiteral("VT100/Answerback"), QString::fromStdString(s.answerback));
    ini.setValue(QStringLiteral("VT100/CRMovesDown"), s.crMovesDown ? 1 : 0);
    ini.sync();
    if (ini.status() == QSettings::NoError) {
        QFile::setPermissions(QString::fromStdString(SettingsPath()),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    return ini.status() == QSettings::NoError;
}

bool RunSetupDialog(Settings& s) {
    if (!qApp) {
        return false;
    }
    QDialog dialog(QApplication::activeWindow());
    Ui::VT100SETUP ui;
    ui.setupUi(&dialog);
    ui.answerback->setMaxLength(kAnswerbackMax);
    ui.answerback->setText(QString::fromStdString(s.answerback));
    ui.crMovesDown->setChecked(s.crMovesDown);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    s.answerback = ui.answerback->text().toStdString();
    s.crMovesDown = ui.crMovesDown->isChecked();
    return true;
}

} // namespace vt100

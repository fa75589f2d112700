/*
 * Loads option widgets from the shared objects behind programOptions(), sessionOptions() and
 * currentProfile(), and on OK copies them back and writes the settings file. The main options
 * dialog opens the others on top of itself and hands them its OptionsActions, the callbacks
 * through which they reach the window. A callback may be empty, so it is tested before it is
 * called. Larger groups of writes sit between beginBatch() and commitBatch(), and
 * reportSettingsWrites() follows once they are done.
 */
#include "SettingsDialogs.h"

#include "DialogText.h"
#include "OptionDialogs.h"
#include "ui_DLG_OPTIONS.h"
#include "ui_DLG_PROG_OPTIONS.h"
#include "ui_DLG_SES_OPTIONS.h"

#include "listing/HostTypes.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "transfer/TransferLog.h"

#include <QKeyEvent>

#include <algorithm>

namespace orven {

namespace {

using dialogtext::help;
using dialogtext::local;
using dialogtext::local8;

// Tells the caller whether the key was used up. The keyPressEvent() overrides pass other keys to
// QDialog, which needs them for Enter and Escape.
bool helpKey(QKeyEvent* e, unsigned context) {
    if (e->key() == Qt::Key_F1) {
        help(context);
        return true;
    }
    return false;
}

// Out-of-range input is moved to the nearest limit without a message: "20" becomes 80, "9000"
// becomes 4096, and "512" stays.
int bufferSize(const QString& text) {
    return std::clamp(static_cast<int>(platform::leadingNumber(local8(text))), 80, 4096);
}

// The value is stored as unsigned, so callers pass flags, character codes and counts that are not
// negative.
void writeConfigInt(const char* key, int value) {
    writeProfileInt(kConfigSection, key, static_cast<unsigned>(value));
}

} // namespace

// --- Options -------------------------------------------------------------------

OptionsDialog::OptionsDialog(OptionsActions actions, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_OPTIONS>()), actions_(std::move(actions)) {
    ui_->setupUi(this);
    // Set once, when the dialog opens. saveDirName() asks again because the connection may end
    // while the dialog is up.
    ui_->b911->setEnabled(actions_.connected && actions_.connected());
    connect(ui_->b915, &QPushButton::clicked, this, [this] {
        ProgramOptionsDialog dlg(actions_, this);
        dlg.exec();
    });
    connect(ui_->b917, &QPushButton::clicked, this, [this] {
        SessionOptionsDialog dlg(actions_, this);
        dlg.exec();
    });
    connect(ui_->b129, &QPushButton::clicked, this, [this] {
        ExtensionsDialog dlg(extensionFilePath(), this);
        dlg.exec();
    });
    connect(ui_->b130, &QPushButton::clicked, this, [this] {
        // Declared before the dialog, which keeps a reference to it: locals are destroyed in
        // reverse order, so the table outlives its user.
        AssociationTable table;
        AssociateDialog dlg(table, std::string(), this);
        dlg.exec();
    });
    connect(ui_->b911, &QPushButton::clicked, this, &OptionsDialog::saveDirName);
    connect(ui_->b128, &QPushButton::clicked, this, &OptionsDialog::saveWinLoc);
    connect(ui_->b1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->b9041, &QPushButton::clicked, this, [] { help(260); });
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::saveDirName() {
    if (!actions_.connected || !actions_.connected()) {
        return;
    }
    // The directories belong to the current profile, so they go into the section of its name and
    // not into the general one.
    const std::string section = currentProfile().name;
    auto& file = settingsFile();
    // Cut to 143 characters. Without a callback an empty string is written, which replaces any
    // earlier value.
    file.writeString(section, "DIR", actions_.remoteDir ? actions_.remoteDir().substr(0, 143) : "");
    file.writeString(section, "LOCDIR",
                     actions_.localDir ? actions_.localDir().substr(0, 143) : "");
    reportSettingsWrites();
}

void OptionsDialog::saveWinLoc() {
    const WindowPlacement p = actions_.placement ? actions_.placement() : WindowPlacement{};
    auto& file = settingsFile();
    if (actions_.maximized && actions_.maximized()) {
        // Only the flag is written for a maximized window. LOC is left alone, so the last saved
        // normal placement survives.
        file.writeString(kConfigSection, "MAXIMIZE", "1");
        reportSettingsWrites();
        return;
    }
    // The flag from an earlier save has to go, or the file would hold both a normal placement and
    // the maximized mark.
    file.deleteKey(kConfigSection, "MAXIMIZE");
    char loc[80];
    // The order is left, top, width, height, splitX, splitY, as in "10,20,800,600,400,300". Six
    // 32-bit numbers of up to ten digits, five commas and the terminator need 66 characters at
    // most, so the buffer is large enough.
    std::snprintf(loc, sizeof loc, "%u,%u,%u,%u,%u,%u", static_cast<unsigned>(p.left),
                  static_cast<unsigned>(p.top), static_cast<unsigned>(p.width),
                  static_cast<unsigned>(p.height), static_cast<unsigned>(p.splitX),
                  static_cast<unsigned>(p.splitY));
    file.writeString(kConfigSection, "LOC", loc);
    reportSettingsWrites();
}

void OptionsDialog::keyPressEvent(QKeyEvent* e) {
    if (!helpKey(e, 260)) {
        QDialog::keyPressEvent(e);
    }
}

void runOptionsDialog(const OptionsActions& actions, QWidget* owner) {
    OptionsDialog dlg(actions, owner);
    dlg.exec();
    // Done however the dialog was closed, because the dialogs opened from it store their changes
    // by themselves. The font may even have changed without an OK, through the custom font button.
    if (actions.applyListFont) {
        actions.applyListFont();
    }
    if (actions.updateModeButtons) {
        actions.updateModeButtons();
    }
}

// --- Program Options -------------------------------------------------------------

ProgramOptionsDialog::ProgramOptionsDialog(OptionsActions actions, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_PROG_OPTIONS>()), actions_(std::move(actions)) {
    ui_->setupUi(this);
    const ProgramOptions& o = programOptions();
    ui_->c907->setChecked(o.layout != 0);
    ui_->c912->setChecked(o.bOnTop != 0);
    ui_->c833->setChecked(o.longDir != 0);
    ui_->c837->setChecked(o.autoSave != 0);
    ui_->c952->setChecked(o.vrfyDel != 0);
    ui_->c2408->setChecked(o.keepTime != 0);
    ui_->e2409->setValue(o.queueConnections);
    ui_->e2410->setValue(o.retries);
    ui_->c5120->setChecked(o.autoStart != 0);
    ui_->c5110->setChecked(o.verbose != 0);
    ui_->e3020->setText(local(o.viewer));
    ui_->e5250->setText(local(o.mailAddr));
    QRadioButton* fonts[] = {ui_->r131, ui_->r132, ui_->r133, ui_->r134, ui_->r135};
    // The position in the array is the stored font number, here and in accept(). Values outside 0
    // to 4, such as 7 or -1, select button 3.
    const int font = (o.font >= 0 && o.font <= 4 && o.font != 3) ? o.font : 3;
    fonts[font]->setChecked(true);
    ui_->c2403->setChecked(o.scale != 0);
    QRadioButton* dbl[] = {ui_->r125, ui_->r126, ui_->r127};
    // The array guards against a stored value outside 0 to 2, which selects the first button.
    dbl[(o.dblClk >= 0 && o.dblClk <= 2) ? o.dblClk : 0]->setChecked(true);
    ui_->e958->setText(QString::number(o.rbp));
    ui_->e959->setText(QString::number(o.sbp));
    // The logging switch and file name are read straight from the settings, not from
    // ProgramOptions, and accept() writes them back under the same keys. Logging counts as on when
    // the key is absent.
    ui_->c2407->setChecked(readConfigInt("dolog", 1) != 0);
    ui_->e2406->setText(local(readConfigString("logfile", "orven.log", 156)));
    // The custom font is chosen the moment its button is clicked.
    connect(ui_->r135, &QRadioButton::clicked, this, [this] {
        // Runs for a user's click only. setChecked() does not emit clicked, so opening the dialog
        // with font 4 stored does not bring up the font chooser.
        if (actions_.chooseCustomFont) {
            actions_.chooseCustomFont(this);
        }
        // Goes into the shared options at once, so Cancel does not take it back; the settings file
        // gets it only through accept().
        programOptions().font = 4;
    });
    connect(ui_->b1, &QPushButton::clicked, this, &ProgramOptionsDialog::accept);
    connect(ui_->b2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->b9041, &QPushButton::clicked, this, [] { help(266); });
}

ProgramOptionsDialog::~ProgramOptionsDialog() = default;

void ProgramOptionsDialog::accept() {
    ProgramOptions& o = programOptions();
    // The old values are taken first because o refers to the live options, which the lines below
    // overwrite. They decide later which keys are written and whether the window is laid out
    // again.
    const int oldLayout = o.layout;
    const int oldOnTop = o.bOnTop;
    const int oldKeepTime = o.keepTime;
    const int oldConnections = o.queueConnections;
    const int oldRetries = o.retries;
    o.layout = ui_->c907->isChecked();
    o.bOnTop = ui_->c912->isChecked();
    o.longDir = ui_->c833->isChecked();
    o.autoSave = ui_->c837->isChecked();
    o.vrfyDel = ui_->c952->isChecked();
    o.keepTime = ui_->c2408->isChecked();
    o.queueConnections = ui_->e2409->value();
    o.retries = ui_->e2410->value();
    o.autoStart = ui_->c5120->isChecked();
    o.verbose = ui_->c5110->isChecked();
    // The cut is made before the value is stored, so the running program and the settings file
    // hold the same text.
    o.viewer = local8(ui_->e3020->text()).substr(0, 69);
    o.mailAddr = local8(ui_->e5250->text()).substr(0, 126);
    QRadioButton* fonts[] = {ui_->r131, ui_->r132, ui_->r133, ui_->r134, ui_->r135};
    // If none of the buttons is checked, the font keeps its former number.
    for (int i = 0; i < 5; ++i) {
        if (fonts[i]->isChecked()) {
            o.font = i;
        }
    }
    o.scale = ui_->c2403->isChecked();
    // The reverse of the array in the constructor: the second button gives 1, the third 2, and
    // anything else 0.
    o.dblClk = ui_->r126->isChecked() ? 1 : ui_->r127->isChecked() ? 2 : 0;
    o.rbp = bufferSize(ui_->e958->text());
    o.sbp = bufferSize(ui_->e959->text());
    const bool dolog = ui_->c2407->isChecked();
    // Switches logging for the running program right away; the key written below keeps the choice
    // for later.
    transferLogging = dolog;

    settingsFile().beginBatch();
    writeConfigInt("LAYOUT", o.layout);
    writeConfigInt("BONTOP", o.bOnTop);
    writeConfigInt("LONGDIR", o.longDir);
    writeConfigInt("AUTOSAVE", o.autoSave);
    writeConfigInt("VRFYDEL", o.vrfyDel);
    if (o.keepTime != oldKeepTime) {
        // Written only once the user changed it: a file from before keeps
        // reading as it did.
        writeConfigInt("KEEPTIME", o.keepTime);
    }
    // The queue's keys too only once changed.
    if (o.queueConnections != oldConnections) {
        writeConfigInt("QUEUECONN", o.queueConnections);
    }
    if (o.retries != oldRetries) {
        writeConfigInt("RETRIES", o.retries);
    }
    writeConfigInt("AUTOSTART", o.autoStart);
    writeConfigInt("VERBOSE", o.verbose);
    writeConfigString("VIEWER", o.viewer);
    writeConfigString("MAILADDR", o.mailAddr);
    writeConfigInt("FONT", o.font);
    writeConfigInt("SCALE", o.scale);
    writeConfigInt("DBLCLK", o.dblClk);
    writeConfigInt("RBP", o.rbp);
    writeConfigInt("SBP", o.sbp);
    writeConfigInt("dolog", dolog);
    writeConfigString("logfile", local8(ui_->e2406->text()).substr(0, 155));
    settingsFile().commitBatch();
    reportSettingsWrites();

    // Hides the dialog before the window is laid out again. The layout callback is costly enough
    // in effect to be called only when one of its two settings differs from the value on entry.
    QDialog::accept();
    if ((o.layout != oldLayout || o.bOnTop != oldOnTop) && actions_.relayout) {
        actions_.relayout();
    }
}

void ProgramOptionsDialog::keyPressEvent(QKeyEvent* e) {
    if (!helpKey(e, 266)) {
        QDialog::keyPressEvent(e);
    }
}

// --- Session Options -----------------------------------------------------------

SessionOptionsDialog::SessionOptionsDialog(OptionsActions actions, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_SES_OPTIONS>()), actions_(std::move(actions)) {
    ui_->setupUi(this);
    const SessionOptions& s = sessionOptions();
    const SessionProfile& p = currentProfile();
    for (const auto& t : hostTypeTable()) {
        // The type travels as item data because the rows are sorted by name next, after which a
        // row number no longer matches the table.
        ui_->c107->addItem(QString::fromLatin1(t.name), static_cast<int>(t.type));
    }
    ui_->c107->model()->sort(0);
    // A type that is not in the table gives index -1 and leaves nothing selected; accept() turns
    // that into kHostTypeAuto.
    ui_->c107->setCurrentIndex(ui_->c107->findData(static_cast<int>(p.hostType)));
    ui_->c834->setChecked(s.doUpdate != 0);
    ui_->c5040->setChecked(s.hash != 0);
    ui_->c836->setChecked(p.passiveMode);
    ui_->c5100->setChecked(s.stou != 0);
    ui_->c5090->setChecked(s.recu != 0);
    ui_->c5050->setChecked(s.prompt != 0);
    ui_->c5010->setChecked(s.bell != 0);
    ui_->c908->setChecked(s.sortLbx != 0);
    ui_->c118->setChecked(p.useFirewall);
    // amode is tested first and hides mode: with amode 1 and mode 'A', r1854 is checked, not
    // r1851. A mode other than 'A' or 'L' falls to the last button.
    if (s.amode == 1) {
        ui_->r1854->setChecked(true);
    } else if (s.mode == 'A') {
        ui_->r1851->setChecked(true);
    } else if (s.mode == 'L') {
        ui_->r1853->setChecked(true);
    } else {
        ui_->r1852->setChecked(true);
    }
    (s.vlink ? ui_->r1856 : ui_->r1857)->setChecked(true);
    connect(ui_->b1, &QPushButton::clicked, this, &SessionOptionsDialog::accept);
    connect(ui_->b2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->b953, &QPushButton::clicked, this, &SessionOptionsDialog::saveAsDefault);
    connect(ui_->b9041, &QPushButton::clicked, this, [] { help(263); });
}

SessionOptionsDialog::~SessionOptionsDialog() = default;

// Changes the live session options and profile one by one and writes each beside its assignment.
// The batch holds the writes together until commitBatch().
void SessionOptionsDialog::accept() {
    SessionOptions& s = sessionOptions();
    SessionProfile& p = currentProfile();
    settingsFile().beginBatch();
    s.stou = ui_->c5100->isChecked();
    writeSessionOption("STOU", s.stou);
    s.recu = ui_->c5090->isChecked();
    writeSessionOption("RECU", s.recu);
    p.passiveMode = ui_->c836->isChecked();
    writeSessionOption("PASVMODE", p.passiveMode);
    s.doUpdate = ui_->c834->isChecked();
    writeSessionOption("DOUPDATE", s.doUpdate);
    s.hash = ui_->c5040->isChecked();
    writeSessionOption("HASH", s.hash);
    s.prompt = ui_->c5050->isChecked();
    writeSessionOption("PROMPT", s.prompt);
    s.bell = ui_->c5010->isChecked();
    writeSessionOption("BELL", s.bell);
    // With r1854 checked, mode is not touched and its former value is written again below, so that
    // choice is still there when amode is turned off.
    if (ui_->r1854->isChecked()) {
        s.amode = 1;
    } else {
        s.amode = 0;
        s.mode = ui_->r1851->isChecked() ? 'A' : ui_->r1853->isChecked() ? 'L' : 'I';
    }
    writeSessionOption("AMODE", s.amode);
    writeSessionOption("MODE", s.mode);
    const int sorted = ui_->c908->isChecked();
    // The remote list is rebuilt only when the sorting really changed. The option is set first, so
    // code run by the callback already sees the new value.
    if (sorted != s.sortLbx) {
        s.sortLbx = sorted;
        if (actions_.recreateRemoteFileList) {
            actions_.recreateRemoteFileList(sorted != 0);
        }
    }
    writeSessionOption("SORTLBX", s.sortLbx);
    s.vlink = ui_->r1856->isChecked();
    writeSessionOption("VLINK", s.vlink);
    const QVariant type = ui_->c107->currentData();
    // currentData() is invalid when no row is selected.
    p.hostType = type.isValid() ? static_cast<std::uint16_t>(type.toInt()) : kHostTypeAuto;
    writeProfileInt(p.name, "TYPE", p.hostType);
    // Listings exist to be read again only during a connection. The callback gets the chosen type
    // even if it equals the former one.
    if (actions_.connected && actions_.connected() && actions_.reparseListing) {
        actions_.reparseListing(p.hostType);
    }
    p.useFirewall = ui_->c118->isChecked();
    writeSessionOption("FIREWALL", p.useFirewall);
    settingsFile().commitBatch();
    reportSettingsWrites();
    QDialog::accept();
}

// Takes the values from the controls, not from the live options, and writes them to the general
// section. Neither the session nor the profile changes and the dialog stays open, so defaults can
// be saved and the dialog then cancelled. The host type is not among them.
void SessionOptionsDialog::saveAsDefault() {
    settingsFile().beginBatch();
    writeConfigInt("FIREWALL", ui_->c118->isChecked());
    writeConfigInt("PASVMODE", ui_->c836->isChecked());
    writeConfigInt("DOUPDATE", ui_->c834->isChecked());
    writeConfigInt("HASH", ui_->c5040->isChecked());
    writeConfigInt("STOU", ui_->c5100->isChecked());
    writeConfigInt("RECU", ui_->c5090->isChecked());
    writeConfigInt("PROMPT", ui_->c5050->isChecked());
    writeConfigInt("BELL", ui_->c5010->isChecked());
    writeConfigInt("AMODE", ui_->r1854->isChecked());
    // These are the character codes of 'A', 'L' and 'I'. Unlike accept(), this writes 73 when
    // r1854 is checked, with AMODE 1 beside it.
    writeConfigInt("MODE", ui_->r1851->isChecked() ? 65 : ui_->r1853->isChecked() ? 76 : 73);
    writeConfigInt("SORTLBX", ui_->c908->isChecked());
    writeConfigInt("VLINK", ui_->r1856->isChecked());
    settingsFile().commitBatch();
    reportSettingsWrites();
}

void SessionOptionsDialog::keyPressEvent(QKeyEvent* e) {
    if (!helpKey(e, 263)) {
        QDialog::keyPressEvent(e);
    }
}

} // namespace orven

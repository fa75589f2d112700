#include "HostDialog.h"

#include "AdvancedDialog.h"
#include "ui_DLG_HOST.h"

#include "control/ControlHooks.h"
#include "listing/HostTypes.h"
#include "platform/core/ProfileFile.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/Settings.h"
#include "transfer/QuickConnect.h"
#include "ui/OrvenUi.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <tuple>

namespace orven {

namespace {

constexpr unsigned kHelpContext = 30;
constexpr int kFieldChars = 78;
constexpr int kDirChars = 142;

QString local(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size()));
}

// The limit counts bytes after the conversion, while a line edit's own limit counts characters: 78
// letters of two bytes each make 156 bytes, cut to 78 here.
std::string text(const QLineEdit* e, int chars) {
    std::string s = e->text().toLocal8Bit().toStdString();
    if (s.size() > static_cast<std::size_t>(chars)) {
        s.resize(static_cast<std::size_t>(chars));
    }
    return s;
}

bool isAnonymous(const std::string& user) {
    return platform::equalsNoCase(user, "anonymous");
}

// The e-mail address as the anonymous password, asked for while it is empty.
void fillAnonymousPassword(SessionProfile& p) {
    askForMailAddress();
    const ProgramOptions& o = programOptions();
    // Without an address nothing is written to the settings, and the password below becomes empty.
    if (!o.mailAddr.empty()) {
        writeConfigString("MAILADDR", o.mailAddr);
        reportSettingsWrites();
    }
    p.password = o.mailAddr.substr(0, kProfileFieldWidth - 1);
}

// Adds a name to the sorted combo unless it is there already (exact match).
void addSorted(QComboBox* combo, const QString& name) {
    // Equality is exact but the order below ignores case, so "Home" and "home" can both be in the
    // list.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == name) {
            return;
        }
    }
    // Stops at the first entry that does not sort before the name: "beta" passes "Alpha", stops at
    // "Gamma" and goes in at index 1.
    int at = 0;
    while (at < combo->count() &&
           QString::compare(combo->itemText(at), name, Qt::CaseInsensitive) < 0) {
        ++at;
    }
    combo->insertItem(at, name);
}

} // namespace

HostDialog::HostDialog(SessionProfile& working, QWidget* parent)
    : QDialog(parent), working_(working), ui_(std::make_unique<Ui::DLG_HOST>()) {
    ui_->setupUi(this);
    filling_ = true;
    for (const std::string& name : listProfiles()) {
        addSorted(ui_->c105, local(name));
    }
    std::vector<HostTypeEntry> types = hostTypeTable();
    std::sort(types.begin(), types.end(), [](const HostTypeEntry& a, const HostTypeEntry& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    for (const HostTypeEntry& t : types) {
        ui_->c107->addItem(QString::fromLatin1(t.name), static_cast<int>(t.type));
    }
    ui_->c105->lineEdit()->setMaxLength(kFieldChars);
    filling_ = false;

    working_ = currentProfile();
    readProfile(working_);
    loaded_ = working_;
    showProfile();
    ui_->k837->setChecked(programOptions().autoSave != 0);

    connect(ui_->c105, &QComboBox::activated, this,
            [this](int index) { loadNamed(ui_->c105->itemText(index)); });
    connect(ui_->c105, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (!filling_) {
            loadNamed(t);
        }
    });
    connect(ui_->c105->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { loadNamed(ui_->c105->currentText()); });
    connect(ui_->k111, &QCheckBox::clicked, this, &HostDialog::anonymousClicked);
    connect(ui_->c850, &QComboBox::activated, this, [this](int index) { protocolChosen(index); });
    connect(ui_->b1, &QPushButton::clicked, this, &HostDialog::accept);
    connect(ui_->b2, &QPushButton::clicked, this, &HostDialog::reject);
    connect(ui_->b101, &QPushButton::clicked, this, &HostDialog::save);
    connect(ui_->b102, &QPushButton::clicked, this, &HostDialog::remove);
    connect(ui_->b103, &QPushButton::clicked, this, &HostDialog::newProfile);
    connect(ui_->b913, &QPushButton::clicked, this, &HostDialog::advanced);
    connect(ui_->b9041, &QPushButton::clicked, this,
            [] { platform::ui::showHelp(helpFilePath(), kHelpContext); });
}

HostDialog::~HostDialog() = default;

void HostDialog::showPasswordCharacters(bool shown) {
    ui_->e109->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

void HostDialog::showProfile() {
    const bool anonymous = isAnonymous(working_.userId);
    if (anonymous && working_.password.empty()) {
        fillAnonymousPassword(working_);
    }
    filling_ = true;
    ui_->c105->setEditText(local(working_.name));
    ui_->e106->setText(local(working_.host));
    ui_->e108->setText(local(working_.userId));
    ui_->e109->setText(local(working_.password));
    ui_->e119->setText(local(working_.account));
    ui_->e110->setText(local(working_.remoteDir));
    ui_->e832->setText(local(working_.localDir));
    ui_->k113->setChecked(working_.savePassword);
    ui_->c107->setCurrentIndex(ui_->c107->findData(static_cast<int>(working_.hostType)));
    ui_->k111->setChecked(anonymous);
    showPasswordCharacters(anonymous);
    ui_->c850->setCurrentIndex(static_cast<int>(working_.protocol));
    ui_->e851->setText(local(working_.keyFile));
    ui_->k852->setChecked(working_.useAgent);
    showProtocolFields();
    filling_ = false;
}

void HostDialog::showProtocolFields() {
    const bool sftp = working_.protocol == SessionProfile::Protocol::Sftp;
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui_->l107, ui_->c107, ui_->l119, ui_->e119, ui_->k111}) {
        w->setVisible(!sftp);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->l851, ui_->e851, ui_->k852}) {
        w->setVisible(sftp);
    }
}

void HostDialog::protocolChosen(int index) {
    const auto protocol =
        index == 1 ? SessionProfile::Protocol::Sftp : SessionProfile::Protocol::Ftp;
    const auto before = working_.protocol;
    if (protocol == before) {
        return;
    }
    readControls();
    // A port left at the other protocol's standard follows the choice.
    if (working_.port == defaultPortOf(before)) {
        working_.port = defaultPortOf(protocol);
    }
    showProtocolFields();
}

void HostDialog::readControls() {
    programOptions().autoSave = ui_->k837->isChecked() ? 1 : 0;
    working_.host = text(ui_->e106, kFieldChars);
    // "host:port" or "[v6 address]:port" typed as the host: the port goes
    // where the Advanced dialog keeps it. A bare IPv6 address stays as it is.
    if (const std::string h = working_.host;
        !h.empty() && h.find("://") == std::string::npos && h.find(':') != std::string::npos) {
        const bool bracketed = h.front() == '[';
        const bool namesPort =
            bracketed ? h.find("]:") != std::string::npos : h.find(':') == h.rfind(':');
        const QuickConnectTarget typed = parseQuickConnect(h, "", "", "");
        if (typed.error == QuickConnectTarget::None && (bracketed || namesPort)) {
            working_.host = typed.profile.host;
            if (namesPort) {
                working_.port = typed.profile.port;
            }
        }
    }
    working_.name = text(ui_->c105->lineEdit(), kFieldChars);
    if (working_.name.empty()) {
        working_.name = working_.host;
    }
    working_.userId = text(ui_->e108, kFieldChars);
    working_.password = text(ui_->e109, kFieldChars);
    working_.account = text(ui_->e119, kFieldChars);
    working_.savePassword = ui_->k113->isChecked();
    const QVariant type = ui_->c107->currentData();
    working_.hostType = type.isValid() ? static_cast<std::uint16_t>(type.toInt()) : kHostTypeAuto;
    working_.remoteDir = text(ui_->e110, kDirChars);
    working_.localDir = text(ui_->e832, kDirChars);
    working_.protocol = ui_->c850->currentIndex() == 1 ? SessionProfile::Protocol::Sftp
                                                       : SessionProfile::Protocol::Ftp;
    working_.keyFile = text(ui_->e851, kDirChars);
    working_.useAgent = ui_->k852->isChecked();
}

void HostDialog::loadNamed(const QString& name) {
    std::string n = name.toLocal8Bit().toStdString();
    if (n.size() > static_cast<std::size_t>(kFieldChars)) {
        n.resize(static_cast<std::size_t>(kFieldChars));
    }
    // Only a section that names a host is a profile to load.
    if (n.empty() || settingsFile().readString(n, "HOST", "", kProfileFieldWidth).empty()) {
        return;
    }
    working_.name = n;
    readProfile(working_);
    loaded_ = working_;
    const int cursor = ui_->c105->lineEdit()->cursorPosition();
    showProfile();
    ui_->c105->lineEdit()->setCursorPosition(cursor);
}

// Switching off only hides the password characters again; user and password stay as they are.
// Switching on replaces user, password and account in both working_ and the widgets.
void HostDialog::anonymousClicked(bool on) {
    if (!on) {
        showPasswordCharacters(false);
        return;
    }
    working_.userId = "anonymous";
    working_.password.clear();
    fillAnonymousPassword(working_);
    working_.account.clear();
    ui_->e108->setText(local(working_.userId));
    ui_->e109->setText(local(working_.password));
    ui_->e119->clear();
    showPasswordCharacters(true);
}

void HostDialog::save() {
    readControls();
    saveProfile(working_);
    if (!reportSettingsWrites()) {
        return; // the fields keep what was typed: Save can be pressed again
    }
    loaded_ = working_;
    if (unsavedProfileChanges() && unsavedProfileChanges()->name == working_.name) {
        unsavedProfileChanges().reset();
    }
    filling_ = true;
    const QString name = local(working_.name);
    addSorted(ui_->c105, name);
    ui_->c105->setEditText(name);
    filling_ = false;
}

void HostDialog::accept() {
    readControls();
    if (programOptions().autoSave) {
        saveProfile(working_);
        reportSettingsWrites();
        unsavedProfileChanges().reset();
    } else if (working_.name != loaded_.name || storedFieldsDiffer(working_, loaded_)) {
        unsavedProfileChanges() = working_;
    } else {
        unsavedProfileChanges().reset();
    }
    QDialog::accept();
}

std::optional<SessionProfile>& unsavedProfileChanges() {
    static std::optional<SessionProfile> pending;
    return pending;
}

bool storedFieldsDiffer(const SessionProfile& a, const SessionProfile& b) {
    const auto fields = [](const SessionProfile& p) {
        return std::tie(p.host, p.userId, p.account, p.remoteDir, p.localDir, p.initCommand,
                        p.timeout, p.hostType, p.port, p.firewallType, p.retries, p.savePassword,
                        p.passiveMode, p.useFirewall, p.passiveCommand, p.encryption, p.clearData,
                        p.protocol, p.keyFile, p.useAgent, p.useExtensions);
    };
    // A password only counts where it is kept.
    return fields(a) != fields(b) ||
           ((a.savePassword || b.savePassword) && a.password != b.password);
}

void offerToSaveProfileChanges() {
    std::optional<SessionProfile>& pending = unsavedProfileChanges();
    if (!pending || pending->host.empty()) {
        return;
    }
    SessionProfile p = *pending;
    pending.reset();
    const std::string text = "The session profile \"" + p.name +
                             "\" was changed in the Session Profile dialog and not saved.\n"
                             "Save the changes?";
    if (messageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        saveProfile(p);
        reportSettingsWrites();
    }
}

// The caller's object has been edited in place all along, so closing alone would not undo the
// changes.
void HostDialog::reject() {
    working_ = currentProfile();
    QDialog::reject();
}

void HostDialog::remove() {
    const QString name = ui_->c105->currentText();
    if (name.isEmpty()) {
        return;
    }
    deleteProfile(name.toLocal8Bit().toStdString());
    // After the removal the same index points at the next entry, and past the end it wraps to the
    // first: of A, B, C, deleting B selects C, deleting C selects A.
    int at = ui_->c105->findText(name, Qt::MatchExactly);
    filling_ = true;
    if (at >= 0) {
        ui_->c105->removeItem(at);
    } else {
        at = 0;
    }
    if (ui_->c105->count() > 0) {
        ui_->c105->setCurrentIndex(at < ui_->c105->count() ? at : 0);
    } else {
        ui_->c105->setEditText(QString());
    }
    filling_ = false;
    // The entry now selected becomes the profile shown; the name is empty when the list has run
    // out.
    working_.name = ui_->c105->currentText().toLocal8Bit().toStdString();
    readProfile(working_);
    showProfile();
}

void HostDialog::newProfile() {
    working_.name.clear();
    readProfile(working_);
    // Profiles made now ask for TLS where the server has it; those written
    // before, without the key, stay plain FTP.
    working_.encryption = kNewProfileEncryption;
    working_.passiveMode = true;
    working_.passiveCommand = SessionProfile::PassiveCommand::Automatic;
    working_.keepAlive = kNewProfileKeepAlive;
    showProfile();
    filling_ = true;
    ui_->c105->setEditText(QString());
    ui_->e106->clear();
    filling_ = false;
}

// The advanced dialog gets the same working copy, so its profile values reach the settings only
// when this dialog saves, and Cancel here drops them.
void HostDialog::advanced() {
    AdvancedDialog dialog(working_, this);
    dialog.exec();
}

void HostDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        platform::ui::showHelp(helpFilePath(), kHelpContext);
        return;
    }
    QDialog::keyPressEvent(e);
}

bool runHostDialog(SessionProfile& working, QWidget* parent) {
    HostDialog dialog(working, parent);
    return dialog.exec() == QDialog::Accepted;
}

// The hook asks for the owner window each time the dialog opens; an empty function means no
// parent.
void installHostDialog(std::function<QWidget*()> owner) {
    controlHooks().sessionProfileDialog = [owner = std::move(owner)](SessionProfile& working) {
        return runHostDialog(working, owner ? owner() : nullptr);
    };
}

} // namespace orven

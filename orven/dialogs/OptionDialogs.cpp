/*
 * Drives three dialogs whose constructors fill the widgets and whose button handlers do the rest.
 * The extension list is edited in the list widget itself, between readExtensionList() and
 * writeExtensionList(), while the association dialog asks its table again at each lookup and
 * writes one entry on OK. The About box is filled once from readMachineFacts(), which turns
 * platform readings into finished label text. Text passes between widgets and std::string through
 * local and local8, and length limits are applied to the std::string.
 */
#include "OptionDialogs.h"

#include "DialogText.h"
#include "ui_DLG_ABOUT.h"
#include "ui_DLG_ASSOCIATE.h"
#include "ui_DLG_EXTENSIONS.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/Locations.h"
#include "platform/core/SystemFacts.h"
#include "platform/ui/HelpViewer.h"
#include "profiles/ExtensionList.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function; used inside
// orven, the name would resolve there and fail to link.
static void initAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace orven {

namespace {

using dialogtext::help;
using dialogtext::local;
using dialogtext::local8;

} // namespace

// --- Auto Detect Extensions --------------------------------------------------

ExtensionsDialog::ExtensionsDialog(std::string extPath, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_EXTENSIONS>()), path_(std::move(extPath)) {
    ui_->setupUi(this);
    for (const auto& e : readExtensionList(path_)) {
        ui_->list955->addItem(local(e));
    }
    connect(ui_->button128, &QPushButton::clicked, this, &ExtensionsDialog::add);
    connect(ui_->button945, &QPushButton::clicked, this, &ExtensionsDialog::remove);
    connect(ui_->button1, &QPushButton::clicked, this, &ExtensionsDialog::exitAndSave);
    connect(ui_->button9041, &QPushButton::clicked, this, [] { help(265); });
    // A click only copies the entry into the edit field. remove() goes by that field's text and
    // not by the selected row, so this copy is what makes Delete act on the clicked entry.
    connect(ui_->list955, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        ui_->edit954->setText(item->text());
        ui_->button945->setFocus();
    });
}

ExtensionsDialog::~ExtensionsDialog() = default;

// The result keeps the row order, so an index found in it is also the row in the list widget;
// remove() relies on this.
std::vector<std::string> ExtensionsDialog::entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < ui_->list955->count(); ++i) {
        out.push_back(local8(ui_->list955->item(i)->text()));
    }
    return out;
}

void ExtensionsDialog::add() {
    // Cut before the checks, so that the text compared with the entries is exactly the text that
    // would be stored.
    const std::string text = local8(ui_->edit954->text()).substr(0, kExtensionEntrySize);
    // An empty or one-character text is refused, as is one for which findEntryPrefix() already
    // finds an entry. Both cases leave the list unchanged without a message.
    if (text.size() <= 1 || findEntryPrefix(entries(), text) >= 0) {
        return;
    }
    ui_->list955->addItem(local(text));
}

void ExtensionsDialog::remove() {
    const int at = findEntryPrefix(entries(), local8(ui_->edit954->text()));
    if (at >= 0) {
        // takeItem() hands ownership of the item to the caller, so it has to be deleted here.
        delete ui_->list955->takeItem(at);
    }
}

void ExtensionsDialog::exitAndSave() {
    std::string error;
    if (!writeExtensionList(path_, entries(), &error)) {
        // The list would be lost without a word otherwise.
        messageBox("The extension list could not be saved to " + path_ + ": " + error,
                   MB_OK | MB_ICONEXCLAMATION);
    }
    QDialog::accept();
}

void ExtensionsDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        help(265);
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- Associate ----------------------------------------------------------------

AssociateDialog::AssociateDialog(AssociationTable& table, const std::string& extension,
                                 QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_ASSOCIATE>()), table_(table) {
    ui_->setupUi(this);
    // The same limit as the substr(0, 3) in lookUpExtension() and accept(); change them together.
    ui_->combo121->lineEdit()->setMaxLength(3);
    for (const auto& a : table_.list()) {
        ui_->combo121->addItem(local(a.extension));
        // Keeps the text before the first space, or the whole command when there is none:
        // "Edit.exe a.txt" gives "edit.exe" after the loop below.
        std::string program = a.command.substr(0, a.command.find(' '));
        for (char& c : program) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Several extensions may share a program; it is listed once. MatchFixedString compares the
        // whole text without regard to case.
        if (ui_->combo122->findText(local(program), Qt::MatchFixedString) < 0) {
            ui_->combo122->addItem(local(program));
        }
    }
    // Set after the items are added, because Qt makes the first item added to an empty combo
    // current and would show its text. The program field then starts empty until a lookup fills
    // it.
    ui_->combo121->setEditText(local(extension));
    ui_->combo122->setEditText(QString());
    connect(ui_->combo121, &QComboBox::activated, this, [this](int) { lookUpExtension(); });
    // In an editable combo the focus can belong to the combo or to its inner line edit, so both
    // are watched; eventFilter() tests for both.
    ui_->combo121->installEventFilter(this);
    ui_->combo121->lineEdit()->installEventFilter(this);
    connect(ui_->button1, &QPushButton::clicked, this, &AssociateDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &AssociateDialog::reject);
    connect(ui_->button123, &QPushButton::clicked, this, &AssociateDialog::browse);
    connect(ui_->button9041, &QPushButton::clicked, this, [] { help(530); });
}

AssociateDialog::~AssociateDialog() = default;

// Replaces whatever stands in the program field with the table's answer, so text typed there lasts
// only until the extension field next loses focus or an extension is picked.
void AssociateDialog::lookUpExtension() {
    const std::string ext = local8(ui_->combo121->currentText()).substr(0, 3);
    const std::string value = table_.lookup(ext);
    ui_->combo122->setEditText(local(value));
}

void AssociateDialog::browse() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Browse"), QDir::homePath(),
        QStringLiteral("Programs (*.exe *.pif *.com *.bat *.sh *);;All Files (*)"));
    // A cancelled file dialog returns an empty string, and the field then keeps its text.
    if (!file.isEmpty()) {
        ui_->combo122->setEditText(file.toLower());
    }
}

void AssociateDialog::accept() {
    const std::string ext = local8(ui_->combo121->currentText()).substr(0, 3);
    const std::string command = local8(ui_->combo122->currentText()).substr(0, 78);
    // OK with either field empty ends the dialog as Cancel would, and nothing is written.
    if (ext.empty() || command.empty()) {
        QDialog::reject();
        return;
    }
    // The command goes through completeAssociation() together with its extension before it is
    // stored. If the write fails, the user is told and exec() reports a rejection, so an accepted
    // dialog means the entry was written.
    if (!table_.write(ext, completeAssociation(command, ext))) {
        messageBox("The association could not be saved to " + table_.path(),
                   MB_OK | MB_ICONEXCLAMATION);
        QDialog::reject();
        return;
    }
    QDialog::accept();
}

// Only listens: the event is passed on to the base class, so the combo still handles its own focus
// change.
bool AssociateDialog::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut && (o == ui_->combo121 || o == ui_->combo121->lineEdit())) {
        lookUpExtension();
    }
    return QDialog::eventFilter(o, e);
}

void AssociateDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        help(530);
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- About ----------------------------------------------------------------------

int paletteEntries(int colorsUsed, int bitsPerPixel) {
    // A count given by the picture wins over its depth: 16 colours used at 8 bits give 16, not
    // 256.
    if (colorsUsed != 0) {
        return colorsUsed;
    }
    switch (bitsPerPixel) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Takes the text line by line and splits each at its first colon. An "fpu" line settles the answer
// at once, yes or no; a "flags" or "Features" line can only prove presence, and without a match
// the search goes on. Text that settles nothing gives false.
bool coprocessorPresent(std::string_view cpuinfo) {
    // x86 kernels say "fpu : yes" and list "fpu" among the flags; ARM kernels
    // list "fp" (64-bit) or "vfp" (32-bit) among the features.
    std::size_t start = 0;
    while (start < cpuinfo.size()) {
        std::size_t end = cpuinfo.find('\n', start);
        // The last line may lack a newline. Its end is then the text's size, and start moves past
        // it, which ends the loop.
        if (end == std::string_view::npos) {
            end = cpuinfo.size();
        }
        const std::string_view line = cpuinfo.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, colon);
        // Keys are padded before the colon: "fpu\t\t" has to become "fpu" to match below.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
            key.remove_suffix(1);
        }
        std::istringstream words{std::string(line.substr(colon + 1))};
        std::string word;
        if (key == "fpu") {
            return words >> word && word == "yes";
        }
        if (key == "flags" || key == "Features") {
            // Whole words are compared, so a flag such as "fpu_exception" does not count as "fpu".
            while (words >> word) {
                if (word == "fpu" || word == "fp" || word == "vfp") {
                    return true;
                }
            }
        }
    }
    return false;
}

MachineFacts readMachineFacts() {
    MachineFacts f;
    const platform::MachineFacts m = platform::readMachineFacts();
    std::string kernel = m.kernelType;
    // Guards the access to the first character. With "linux" on "x86_64" and paging, the finished
    // line reads "x86_64 Linux Mode Paged Memory".
    if (!kernel.empty()) {
        kernel[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kernel[0])));
    }
    f.system = m.cpuArchitecture + " " + kernel + " Mode";
    if (m.pagedMemory) {
        f.system += " Paged Memory";
    }
    f.coprocessor = coprocessorPresent(m.processorText) ? "Present" : "Not Present";
    const unsigned long availableKb = static_cast<unsigned long>(m.availableMemoryKb);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lu KB Free", availableKb);
    f.memory = buf;
    unsigned long diskKb = 0;
    // If the free space can't be read, diskKb stays 0 and the line says "0 KB Free".
    if (std::uint64_t free = 0; platform::freeSpace(platform::currentDirectory(), free)) {
        diskKb = static_cast<unsigned long>(free / 1024);
    }
    std::snprintf(buf, sizeof buf, "%lu KB Free", diskKb);
    f.disk = buf;
    return f;
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DLG_ABOUT>()) {
    // Has to come before the load below, since the ":/orven" path can be found only once the
    // resource is registered.
    initAboutResources();
    ui_->setupUi(this);
    picture_.load(QStringLiteral(":/orven/ORV_BMP.bmp"));
    // A picture that failed to load has no colours and depth 0, which gives 0 entries and an empty
    // palette; paintEvent() then draws no picture.
    const int entries = paletteEntries(picture_.colorCount(), picture_.depth());
    palette_ = picture_.colorTable().mid(0, entries);
    char version[64];
    std::snprintf(version, sizeof version, "Version %s", kOrvenVersion);
    ui_->label921->setText(QString::fromLatin1(version));
    const MachineFacts facts = readMachineFacts();
    ui_->label919->setText(local(facts.system));
    ui_->label916->setText(local(facts.coprocessor));
    ui_->label914->setText(local(facts.memory));
    ui_->label918->setText(local(facts.disk));
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    if (parent) {
        const QRect p = parent->geometry();
        QRect r = geometry();
        r.moveCenter(p.center());
        // Clamped at 0 so that a parent near the top or left edge can't push the dialog to
        // negative coordinates.
        move(std::max(0, r.x()), std::max(0, r.y()));
    }
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (picture_.isNull()) {
        return;
    }
    // Centred in the frame; a picture larger than the frame shows its middle.
    const QRect frame = ui_->frame951->geometry().adjusted(1, 1, -1, -1);
    // Source and target keep equal sizes, so the picture is cropped but never scaled. With 100 by
    // 80 inside the frame, a 200 by 50 picture shows its middle 100 by 50.
    QRect source = picture_.rect();
    QRect target = source;
    target.moveCenter(frame.center());
    if (source.width() > frame.width() || source.height() > frame.height()) {
        source = QRect(0, 0, std::min(source.width(), frame.width()),
                       std::min(source.height(), frame.height()));
        source.moveCenter(picture_.rect().center());
        target = QRect(QPoint(0, 0), source.size());
        target.moveCenter(frame.center());
    }
    QPainter p(this);
    p.drawImage(target, picture_, source);
}

void AboutDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 || e->key() == Qt::Key_F2) {
        help(380);
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace orven

/*
 * Shows the terminal's settings in a form and, on OK, writes them back and applies them. The
 * constructor fills the fields from the live screen, the switches and the profile and remembers
 * three starting values; accept() compares with those or with the profile to decide which keys to
 * write. Screen width and height are written on every OK. Browse works apart from OK: it asks a
 * second dialog, or a function set beforehand, for a font and hands it straight to the screen.
 */
#include "OptionsDialog.h"

#include "TerminalParts.h"
#include "ui_DIALOG_OPTIONS.h"
#include "ui_FONT_1543.h"

#include "screen/TTYwindow.h"
#include "sites/ServicePort.h"
#include "sites/SiteTerminals.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>

namespace talma {

namespace {
// Null means that Browse opens the real dialog. The value is shared by the whole process and stays
// until it is set again, so a test that sets it has to put null back.
FontChooser g_fontChooser = nullptr;
}

void SetFontChooserForTests(FontChooser chooser) {
    g_fontChooser = chooser;
}

QFont BrowseStartFont(const QFont& screenFont) {
    QFont f = screenFont;
    // The face drawn, so that the list starts on what the screen shows.
    f.setFamily(QFontInfo(screenFont).family());
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    return f;
}

OptionsDialog::OptionsDialog(QWidget* parent, Switches& switches, TerminalScreen& screen,
                             platform::ProfileFile& ini)
    : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_OPTIONS>()), switches_(switches),
      screen_(screen), ini_(ini) {
    ui_->setupUi(this);
    ui_->edit102->setText(QString::number(screen.Cols()));
    ui_->edit103->setText(QString::number(screen.Rows()));
    ui_->edit104->setText(QString::number(
        ini.readInt(kTerminalSection, TTYwindow::kScrollbackLinesKey, ScreenBuffer::RingLines)));
    // Read back from the field, so that accept() compares text with text. A missing key shows
    // RingLines here and stays missing unless the user edits the number.
    scrollbackText_ = ui_->edit104->text();
    ui_->static120->setText(screen.DrawnFamily());
    (switches.resizeChangesScreen ? ui_->radio141 : ui_->radio142)->setChecked(true);
    ui_->check143->setChecked(switches.altSendsEscape);
    ui_->check144->setChecked(switches.confirmClose);
    ui_->check145->setChecked(ini.readInt(kTerminalSection, TTYwindow::kScrollOnKeyKey, 0) != 0);
    ui_->check146->setChecked(ini.readInt(kTerminalSection, TTYwindow::kScrollOnOutputKey, 0) != 0);
    // DECSCUSR's numbers: 1 and 2 block, 3 and 4 underline, 5 and 6 bar,
    // the odd ones blinking; none set is the window's blinking bar.
    ui_->combo147->addItem(QStringLiteral("Block"), 1);
    ui_->combo147->addItem(QStringLiteral("Underline"), 3);
    ui_->combo147->addItem(QStringLiteral("Bar"), 5);
    cursorStyle_ = ini.readInt(kTerminalSection, TTYwindow::kCursorStyleKey, -1);
    const int style = cursorStyle_ >= 1 && cursorStyle_ <= 6 ? cursorStyle_ : 5;
    // Two numbers share each shape: style 4 gives (4 - 1) / 2 = 1, Underline, and being even
    // leaves the blink box clear; style 5 gives 2, Bar, blinking.
    ui_->combo147->setCurrentIndex((style - 1) / 2);
    ui_->check148->setChecked(style % 2 == 1);
    wordCharacters_ = QString::fromStdString(ini.readString(
        kTerminalSection, TTYwindow::kWordCharactersKey, TTYwindow::kDefaultWordCharacters));
    ui_->edit149->setText(wordCharacters_);
    ui_->check108->setChecked(switches.showMenu);
    ui_->check110->setChecked(switches.showStatusline);
    ui_->check111->setChecked(switches.showVScroll);
    ui_->check112->setChecked(switches.showCaption);
    ui_->check113->setChecked(ini.readInt(kTerminalSection, TTYwindow::kCopyPaddedCrLfKey, 0) != 0);
    ui_->combo130->addItem(QStringLiteral("(default)"), QString());
    for (const SiteCharacterSet set :
         {SiteCharacterSet::Utf8, SiteCharacterSet::Cp437, SiteCharacterSet::Latin1}) {
        ui_->combo130->addItem(QString::fromLatin1(CharacterSetText(set)),
                               QString::fromLatin1(CharacterSetName(set)));
    }
    // findData gives -1 for a name that is not in the list; max turns that into index 0, the
    // default entry.
    ui_->combo130->setCurrentIndex(std::max(0, ui_->combo130->findData(QString::fromLatin1(
                                                   CharacterSetName(NewSiteCharacterSet(ini))))));
    connect(ui_->browse1930, &QPushButton::clicked, this, &OptionsDialog::Browse);
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because destroying the unique_ptr needs the full form class, which the header only
// declares.
OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::Browse() {
    const FontChoice start{BrowseStartFont(screen_.FontDescription()), screen_.FontCharSet()};
    std::optional<FontChoice> chosen;
    if (g_fontChooser) {
        chosen = g_fontChooser(start);
    } else {
        FontChoiceDialog dialog(this, start);
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.Chosen();
        }
    }
    if (!chosen) {
        return;
    }
    QRect area;
    if (QWidget* w = screen_.Widget()) {
        area = w->contentsRect();
    }
    screen_.SetFont(chosen->font, chosen->charSet, area);
    // Asked again after the change, since the family drawn can differ from the family chosen.
    ui_->static120->setText(screen_.DrawnFamily());
}

void OptionsDialog::accept() {
    const std::string cols = ui_->edit102->text().toStdString();
    const std::string rows = ui_->edit103->text().toStdString();
    ini_.writeString(kTerminalSection, "ScreenWidth", cols);
    ini_.writeString(kTerminalSection, "ScreenHeight", rows);
    screen_.SetScreenSize(ReadLeadingDigits(cols), ReadLeadingDigits(rows));
    switches_.showMenu = ui_->check108->isChecked();
    switches_.showStatusline = ui_->check110->isChecked();
    switches_.showVScroll = ui_->check111->isChecked();
    switches_.showCaption = ui_->check112->isChecked();
    const bool padded = ui_->check113->isChecked();
    // Compared with the profile as it is now; a missing key counts as off, so a clear box does not
    // create it.
    if (padded != (ini_.readInt(kTerminalSection, TTYwindow::kCopyPaddedCrLfKey, 0) != 0)) {
        ini_.writeString(kTerminalSection, TTYwindow::kCopyPaddedCrLfKey, BoolText(padded));
    }
    if (ui_->edit104->text() != scrollbackText_) {
        // Only an edited number is clamped. A profile value outside the limits stays as it is
        // while its field is untouched.
        ini_.writeInt(kTerminalSection, TTYwindow::kScrollbackLinesKey,
                      std::clamp(ReadLeadingDigits(ui_->edit104->text().toStdString()),
                                 ScreenBuffer::MinRingLines, ScreenBuffer::MaxRingLines));
    }
    // Updates value along with the profile, so a switch holds its new state as soon as the call
    // returns. An unchanged box writes nothing.
    const auto writeSwitch = [this](const char* key, bool& value, bool on) {
        if (on != value) {
            ini_.writeString(kTerminalSection, key, BoolText(on));
            value = on;
        }
    };
    // This step must come before the writeSwitch call for the same switch, which would make the
    // old state look already on. It acts only on a change from off to on, with no font size stored
    // and a cell size that is not empty.
    const bool grid = ui_->radio141->isChecked();
    if (grid && !switches_.resizeChangesScreen &&
        !ini_.hasKey(kTerminalSection, TTYwindow::kFontSizeKey) && !screen_.CellSize().isEmpty()) {
        // The font keeps the size it has now.
        ini_.writeInt(kTerminalSection, TTYwindow::kFontSizeKey, screen_.CellSize().height());
        screen_.SetFontSize(screen_.CellSize().height());
    }
    writeSwitch(kResizeChangesScreenKey, switches_.resizeChangesScreen, grid);
    writeSwitch(kAltSendsEscapeKey, switches_.altSendsEscape, ui_->check143->isChecked());
    writeSwitch(kConfirmCloseKey, switches_.confirmClose, ui_->check144->isChecked());
    for (const auto& [key, box] : {std::pair{TTYwindow::kScrollOnKeyKey, ui_->check145},
                                   std::pair{TTYwindow::kScrollOnOutputKey, ui_->check146}}) {
        // There is no member of Switches for these two, so a local stands in for it and only the
        // profile keeps the result.
        bool was = ini_.readInt(kTerminalSection, key, 0) != 0;
        writeSwitch(key, was, box->isChecked());
    }
    // The item data is the blinking number of the shape, and a steady cursor is one more:
    // Underline with the box clear gives 3 + 1 = 4.
    const int style = ui_->combo147->currentData().toInt() + (ui_->check148->isChecked() ? 0 : 1);
    // The same fallback as in the constructor. With no key and an untouched blinking bar, 5 equals
    // 5 and nothing is written; a stored 9 also stays.
    const int shown = cursorStyle_ >= 1 && cursorStyle_ <= 6 ? cursorStyle_ : 5;
    if (style != shown) {
        ini_.writeInt(kTerminalSection, TTYwindow::kCursorStyleKey, style);
    }
    if (ui_->edit149->text() != wordCharacters_) {
        ini_.writeString(kTerminalSection, TTYwindow::kWordCharactersKey,
                         ui_->edit149->text().toStdString());
    }
    const std::string set = ui_->combo130->currentData().toString().toStdString();
    if (set != CharacterSetName(NewSiteCharacterSet(ini_))) {
        ini_.writeString(kTerminalSection, kNewSiteCharacterSetKey, set);
    }
    QDialog::accept();
}

FontChoiceDialog::FontChoiceDialog(QWidget* parent, const FontChoice& choice)
    : QDialog(parent), ui_(std::make_unique<Ui::FONT_1543>()), start_(choice) {
    ui_->setupUi(this);
    const QFont& start = start_.font;
    // "Western" keeps a non-OEM set as it was (1, the default, or 0).
    ui_->combo1140->addItem(QStringLiteral("Western"),
                            start_.charSet == kOemCharSet ? 0 : start_.charSet);
    ui_->combo1140->addItem(QStringLiteral("OEM/DOS"), kOemCharSet);
    ui_->combo1140->setCurrentIndex(start_.charSet == kOemCharSet ? 1 : 0);
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
            ui_->list1136->addItem(family);
        }
    }
    // Matches the whole name and ignores case. If the starting face is not listed, the first row
    // is taken, so that a non-empty list has a current face.
    const auto found = ui_->list1136->findItems(start.family(), Qt::MatchFixedString);
    if (!found.isEmpty()) {
        ui_->list1136->setCurrentItem(found.front());
    } else if (ui_->list1136->count() > 0) {
        ui_->list1136->setCurrentRow(0);
    }
    FillStyles();
    // Connected after the first FillStyles(), so choosing the starting face above does not fill
    // the styles twice.
    connect(ui_->list1136, &QListWidget::currentRowChanged, this, [this] { FillStyles(); });
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

FontChoiceDialog::~FontChoiceDialog() = default;

// With no current face the style list is left empty, and Chosen() then keeps the starting weight
// and slant.
void FontChoiceDialog::FillStyles() {
    ui_->list1137->clear();
    const QListWidgetItem* face = ui_->list1136->currentItem();
    if (!face) {
        return;
    }
    const QStringList styles = QFontDatabase::styles(face->text());
    ui_->list1137->addItems(styles);
    // The wanted style comes from the starting font, not from the style last picked, so a change
    // of face goes back to it, or to the first row if the face lacks it.
    const QString wanted = QFontDatabase::styleString(start_.font);
    const auto found = ui_->list1137->findItems(wanted, Qt::MatchFixedString);
    if (!found.isEmpty()) {
        ui_->list1137->setCurrentItem(found.front());
    } else if (ui_->list1137->count() > 0) {
        ui_->list1137->setCurrentRow(0);
    }
}

FontChoice FontChoiceDialog::Chosen() const {
    QFont f = start_.font;
    if (const QListWidgetItem* face = ui_->list1136->currentItem()) {
        f.setFamily(face->text());
        if (const QListWidgetItem* style = ui_->list1137->currentItem()) {
            // This font is built only to learn what the style's name means in weight and slant;
            // its size of 12 goes nowhere, and f keeps the size it started with.
            const QFont styled = QFontDatabase::font(face->text(), style->text(), 12);
            f.setWeight(styled.weight());
            f.setItalic(styled.italic());
        }
    }
    f.setUnderline(false);
    return {f, ui_->combo1140->currentData().toInt()};
}

} // namespace talma

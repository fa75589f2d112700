/*
 * Holds one site list in memory, list_, and shows it in a sorted box whose rows carry their index
 * in that list, so a selected row leads back to its record. New, Edit and Delete change list_
 * first, then write to disk, then refill the box. report() notes in unsaved_ whether the write
 * succeeded, and afterClick() rereads the file only if it did, so an unwritten change is not lost
 * to a reload. OK or a double click copies the selected record into the caller's target and closes
 * the dialog.
 */
#include "SiteListDialog.h"

#include "AddressDialog.h"
#include "EightBitText.h"
#include "SiteTerminals.h"
#include "ui_CONFIGLIST.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/MessageBox.h"

#include <QListWidgetItem>

#include <algorithm>

namespace talma {

SiteListDialog::SiteListDialog(SiteRecord& target, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CONFIGLIST>()), target_(target),
      editor_([this](QWidget* parent, SiteRecord& site) {
          // modules_ is read through this when the editor opens, so a supplier set after
          // construction still counts. With none set, the dialog gets an empty vector.
          return RunAddressDialog(parent, site,
                                  modules_ ? modules_() : std::vector<EmulationChoice>{});
      }) {
    ui_->setupUi(this);
    const platform::ProfileFile ini(TalmaIniPath());
    const bool shared = UseSharedSiteList(ini);
    // The radio buttons must be set before reloadList(), which asks ShowsShared() for the list to
    // load. setChecked() does not emit clicked, so setting them causes no extra load.
    ui_->radio365->setChecked(shared);
    ui_->radio360->setChecked(!shared);
    reloadList();

    connect(ui_->button1, &QPushButton::clicked, this, &SiteListDialog::chooseSelected);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->button310, &QPushButton::clicked, this, [this] {
        newSite();
        afterClick();
    });
    connect(ui_->button302, &QPushButton::clicked, this, [this] {
        deleteSite();
        afterClick();
    });
    connect(ui_->button320, &QPushButton::clicked, this, [this] {
        editSite();
        afterClick();
    });
    // Another list is shown as its file is; a change that could not be
    // written to the list shown before is given up.
    connect(ui_->radio360, &QRadioButton::clicked, this, &SiteListDialog::reloadList);
    connect(ui_->radio365, &QRadioButton::clicked, this, &SiteListDialog::reloadList);
    connect(ui_->list500, &QListWidget::itemDoubleClicked, this, &SiteListDialog::chooseSelected);
}

SiteListDialog::~SiteListDialog() = default;

bool SiteListDialog::ShowsShared() const {
    return ui_->radio365->isChecked();
}

QString SiteListDialog::CaptionFor(const SiteRecord& site) {
    return QStringLiteral("Terminal - ") + FromEightBit(site.Name());
}

// Takes the selected name before loading, because fillBox() empties the box. The selection is
// carried over by name and not by row or index, since both can shift when the file has changed.
void SiteListDialog::reloadList() {
    unsaved_ = false;
    const auto selected = ui_->list500->selectedItems();
    const QString keep = selected.isEmpty() ? QString() : selected.front()->text();
    // A selection the user took away stays away.
    const bool cleared = selected.isEmpty() && ui_->list500->count() > 0;
    list_ = LoadSiteList(ShowsShared());
    fillBox(keep);
    // fillBox() selects a row whenever there is one, so an empty selection has to be restored
    // afterwards. On the first load the box has no rows, cleared is false, and the first entry
    // stays selected.
    if (cleared) {
        ui_->list500->clearSelection();
    }
}

void SiteListDialog::fillBox(const QString& select) {
    ui_->list500->clear();
    if (!list_) {
        return;
    }
    // The box keeps its entries sorted by name without regard to case.
    std::vector<std::pair<QString, int>> entries;
    // Each display name is paired with its index in list_ before sorting. A list of "beta",
    // "Alpha" gives row 0 "Alpha" with index 1 and row 1 "beta" with index 0; list_ itself keeps
    // the file's order.
    for (int i = 0; i < list_->Count(); ++i) {
        entries.emplace_back(FromEightBit(list_->At(i).Name()), i);
    }
    // The sort is stable, so names that differ only in case stay in list order and do not swap
    // places between refills.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    int row = -1;
    for (const auto& [name, index] : entries) {
        auto* item = new QListWidgetItem(name, ui_->list500);
        item->setData(Qt::UserRole, index);
        // The match is exact, unlike the sort, and the first one wins when several entries share
        // the name.
        if (row < 0 && !select.isEmpty() && name == select) {
            row = ui_->list500->count() - 1;
        }
    }
    if (ui_->list500->count() > 0) {
        // With no match row is still -1, and max() turns that into the first row.
        ui_->list500->setCurrentRow(std::max(row, 0));
    }
}

// The index holds only for the list_ the box was filled from. Each change to list_ that moves
// entries therefore has to be followed by fillBox() before a selection is used again.
int SiteListDialog::selectedIndex() const {
    const auto selected = ui_->list500->selectedItems();
    if (selected.isEmpty() || !list_) {
        return -1;
    }
    const int index = selected.front()->data(Qt::UserRole).toInt();
    return index >= 0 && index < list_->Count() ? index : -1;
}

// The record is copied into target_, not referenced, because list_ goes away with the dialog.
// Without a selection the caption setter is not called either, yet the dialog still closes as
// accepted.
void SiteListDialog::chooseSelected() {
    const int index = selectedIndex();
    if (index >= 0) {
        const SiteRecord& site = list_->At(index);
        if (setCaption_) {
            setCaption_(CaptionFor(site));
        }
        target_.Assign(site);
    }
    accept();
}

// The editor works on a local record, so cancelling leaves both list_ and the file as they were.
// The character set is preset from TALMA.INI before the editor opens, so the user can still change
// it.
void SiteListDialog::newSite() {
    SiteRecord site = NewUserSite();
    site.SetCharacterSet(NewSiteCharacterSet(platform::ProfileFile(TalmaIniPath())));
    if (!editor_ || !editor_(this, site) || !list_) {
        return;
    }
    // Removing the name and then appending repeats in memory what AddOrReplaceSite() does to the
    // file. A new site with an existing name thus replaces the old entry instead of standing
    // beside it.
    list_->RemoveNamed(site.Name());
    list_->Insert(site);
    // After a failed write the file lacks earlier changes: the whole list on
    // the screen is written then.
    report(unsaved_ ? SaveSiteList(ShowsShared(), *list_) : AddOrReplaceSite(ShowsShared(), site));
    fillBox(FromEightBit(site.Name()));
}

// Removal goes by index, so of several entries with the same name only the selected one goes. The
// whole list is written each time, which also carries along changes left over from a failed write.
void SiteListDialog::deleteSite() {
    const int index = selectedIndex();
    if (index < 0) {
        return;
    }
    list_->RemoveAt(index);
    report(SaveSiteList(ShowsShared(), *list_));
    fillBox();
}

void SiteListDialog::editSite() {
    const int index = selectedIndex();
    if (index < 0 || !editor_) {
        return;
    }
    // A copy is edited, and it goes back to the same index only after Ok, so a cancelled edit
    // leaves no trace in list_.
    SiteRecord site = list_->At(index);
    if (!editor_(this, site)) {
        return;
    }
    list_->At(index).Assign(site);
    report(unsaved_ ? SaveSiteList(ShowsShared(), *list_) : AddOrReplaceSite(ShowsShared(), site));
    fillBox(FromEightBit(site.Name()));
}

// unsaved_ is set before the early return because it must follow every write, including those with
// nothing to tell. A successful write can still bring up a box, as a warning, when a damaged file
// was moved aside.
void SiteListDialog::report(const SiteListWrite& write) {
    unsaved_ = !write.ok;
    std::string text = SiteListWriteReport(write);
    if (text.empty()) {
        return;
    }
    if (!write.ok) {
        text += " The change is kept in the list on the screen and written with the next change.";
    }
    platform::ui::messageBox(this, text, "Site list",
                             {write.ok ? platform::ui::Icon::Warning : platform::ui::Icon::Error});
}

// This also runs after a cancelled editor or a click with nothing selected. unsaved_ then still
// describes the last write, so an earlier unwritten change stays on the screen.
void SiteListDialog::afterClick() {
    // Whatever a button did, the box shows the file as it now is, unless the
    // file could not take the change.
    if (!unsaved_) {
        reloadList();
    }
}

bool RunSiteListDialog(QWidget* parent, SiteRecord& target,
                       const SiteListDialog::CaptionSetter& setCaption,
                       const SiteListDialog::EmulationChoices& modules) {
    SiteListDialog dialog(target, parent);
    // Both setters have to run before exec(), since the dialog uses these functions only while it
    // is open. Either may be empty; the dialog tests them before calling.
    dialog.SetCaptionSetter(setCaption);
    dialog.SetEmulationChoices(modules);
    return dialog.exec() == QDialog::Accepted;
}

bool RunAddressDialog(QWidget* parent, SiteRecord& site,
                      const std::vector<EmulationChoice>& modules) {
    AddressDialog dialog(&site, parent, modules);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace talma

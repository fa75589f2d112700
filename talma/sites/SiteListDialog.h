#pragma once

// The site-list dialog ("Open  configuaration"): shows the private or the
// shared site list, sorted by name, and lets the user choose, add, edit and
// delete sites. Every change goes straight to the list's file; one that cannot
// be written is reported and kept in the list shown.

#include "AddressDialog.h"
#include "SiteList.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class CONFIGLIST;
}

namespace talma {

class SiteListDialog : public QDialog {
    Q_OBJECT
public:
    // Edits a site (New, Edit); true when the user pressed Ok. The default
    // runs the "Address" dialog.
    using SiteEditor = std::function<bool(QWidget* parent, SiteRecord& site)>;
    // Receives the main window's new caption, "Terminal - <name>".
    using CaptionSetter = std::function<void(const QString& caption)>;

    // target is the main window's current site: OK with an entry selected
    // copies that entry into it. The list shown first follows
    // UseSharedDirectory in TALMA.INI.
    explicit SiteListDialog(SiteRecord& target, QWidget* parent = nullptr);
    ~SiteListDialog() override;

    void SetSiteEditor(SiteEditor editor) { editor_ = std::move(editor); }
    void SetCaptionSetter(CaptionSetter setter) { setCaption_ = std::move(setter); }
    // The modules the default editor offers.
    // Where the default editor finds the modules it offers (asked only when
    // it opens: finding them loads every module of the directory).
    using EmulationChoices = std::function<std::vector<EmulationChoice>()>;
    void SetEmulationChoices(EmulationChoices modules) { modules_ = std::move(modules); }

    bool ShowsShared() const;
    // The list in memory (none only before set-up).
    const SiteList* ShownList() const { return list_ ? &*list_ : nullptr; }

    static QString CaptionFor(const SiteRecord& site);

private:
    void reloadList();
    // Refills the box and selects the entry named select, else the first,
    // so that OK and Return always act on an entry the user can see.
    void fillBox(const QString& select = QString());
    int selectedIndex() const; // index into the list, -1 when nothing is selected
    void chooseSelected();
    void newSite();
    void deleteSite();
    void editSite();
    void afterClick();
    void report(const SiteListWrite& write); // a box when there is something to say

    std::unique_ptr<Ui::CONFIGLIST> ui_;
    SiteRecord& target_;
    std::optional<SiteList> list_;
    SiteEditor editor_;
    CaptionSetter setCaption_;
    EmulationChoices modules_;
    bool unsaved_ = false; // the last write failed: the list differs from its file
};

// Runs the site-list dialog modally. True when it closed with OK: the caller
// then connects to target (which is unchanged when nothing was selected).
// modules: what the Address dialog offers for a site's emulation.
bool RunSiteListDialog(QWidget* parent, SiteRecord& target,
                       const SiteListDialog::CaptionSetter& setCaption,
                       const SiteListDialog::EmulationChoices& modules = {});

// Runs the "Address" dialog on site; true when it closed with Ok.
bool RunAddressDialog(QWidget* parent, SiteRecord& site,
                      const std::vector<EmulationChoice>& modules = {});

} // namespace talma

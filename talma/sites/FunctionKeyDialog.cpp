/*
 * Edits the function-key strings in a copy, one table at a time, through a single row of fields.
 * shown_ records which table the fields hold, so the fields must be stored before another table is
 * shown. OK stores them once more and assigns the copy to the caller's set, which
 * RunFunctionKeyDialog then saves.
 */
#include "FunctionKeyDialog.h"

#include "EightBitText.h"
#include "SiteList.h"
#include "ui_FUNCTIONKEYDEF.h"

#include "platform/core/ProfileFile.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/SettingsReport.h"

namespace talma {

namespace {
constexpr int kFirstField = 201;
constexpr int kF10 = 10;
} // namespace

FunctionKeyDialog::FunctionKeyDialog(FunctionKeySet& target, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FUNCTIONKEYDEF>()), target_(target), copy_(target) {
    ui_->setupUi(this);
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        // The fields are found by number: 201 is F1 and 212 is F12.
        fields_[std::size_t(i)] = platform::ui::control<QLineEdit>(this, kFirstField + i);
    }
    connect(ui_->button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->check310, &QCheckBox::clicked, this, &FunctionKeyDialog::modifiersClicked);
    connect(ui_->check320, &QCheckBox::clicked, this, &FunctionKeyDialog::modifiersClicked);
    showTable(KeyTable::Normal);
}

FunctionKeyDialog::~FunctionKeyDialog() = default;

void FunctionKeyDialog::storeFields() {
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        copy_.Set(shown_, i + 1,
                  ToEightBit(fields_[std::size_t(i)]->text(), kFunctionKeyTextLength));
    }
}

void FunctionKeyDialog::showTable(KeyTable table) {
    shown_ = table;
    QLineEdit* f10 = fields_[kF10 - 1];
    const bool plain = table == KeyTable::Normal;
    // The hidden F10 field is still filled below, so storeFields writes the plain F10 string back
    // instead of erasing it.
    f10->setEnabled(!plain);
    f10->setVisible(!plain);
    for (int i = 0; i < kFunctionKeyCount; ++i) {
        fields_[std::size_t(i)]->setText(FromEightBit(copy_.Get(table, i + 1)));
    }
}

void FunctionKeyDialog::modifiersClicked() {
    // storeFields writes to the table in shown_, which showTable changes; in the other order the
    // old texts would land in the new table.
    storeFields();
    showTable(FunctionKeySet::TableFor(ui_->check310->isChecked(), ui_->check320->isChecked()));
}

void FunctionKeyDialog::accept() {
    storeFields();
    target_ = copy_;
    QDialog::accept();
}

bool RunFunctionKeyDialog(QWidget* parent, FunctionKeySet& keys, const std::string& iniPath) {
    FunctionKeyDialog dialog(keys, parent);
    // Cancel leaves here, with both the caller's set and the settings file untouched.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    platform::ProfileFile ini(iniPath.empty() ? TalmaIniPath() : iniPath);
    keys.Save(ini);
    platform::ui::reportSettingsWrites(parent, ini, "Settings");
    return true;
}

} // namespace talma

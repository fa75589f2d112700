#pragma once

// The "Function key definitions" dialog. It edits a copy of the main
// window's set: the Shift and Ctrl boxes choose which of the four tables the
// twelve fields show. F10 has no plain definition field (the plain F10 is
// the menu key), but a plain F10 string from the settings file survives.

#include "FunctionKeySet.h"

#include <QDialog>

#include <array>
#include <memory>

class QLineEdit;

namespace Ui {
class FUNCTIONKEYDEF;
}

namespace talma {

class FunctionKeyDialog : public QDialog {
    Q_OBJECT
public:
    // target is replaced by the edited copy when the dialog ends with Ok.
    explicit FunctionKeyDialog(FunctionKeySet& target, QWidget* parent = nullptr);
    ~FunctionKeyDialog() override;

    KeyTable ShownTable() const { return shown_; }
    const FunctionKeySet& Copy() const { return copy_; }

    void accept() override;

private:
    void storeFields();
    void showTable(KeyTable table);
    void modifiersClicked();

    std::unique_ptr<Ui::FUNCTIONKEYDEF> ui_;
    FunctionKeySet& target_;
    FunctionKeySet copy_;
    KeyTable shown_ = KeyTable::Normal;
    std::array<QLineEdit*, kFunctionKeyCount> fields_{};
};

// Runs the dialog on keys; after Ok the keys are saved to [Keyboard] of
// iniPath (TALMA.INI in the settings home when empty). True after Ok.
bool RunFunctionKeyDialog(QWidget* parent, FunctionKeySet& keys, const std::string& iniPath = {});

} // namespace talma

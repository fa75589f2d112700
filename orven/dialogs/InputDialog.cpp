/*
 * Asks for one line of text, a password or a directory, and returns it cut to a fixed length.
 * runInputPrompt() collects the choices and then either passes the request to the scripted prompts
 * or runs the dialog modally; both routes change the caller's answer only when it was accepted.
 * The dialog picks one of three forms and looks its widgets up by number, and whether a combo box
 * was found decides from then on which widget holds the text.
 */
#include "InputDialog.h"

#include "DialogServices.h"
#include "ui_DLG_INPUT.h"
#include "ui_DLG_INPUT1.h"
#include "ui_DLG_INPUT_PASSWORD.h"

#include "platform/ui/DialogControls.h"
#include "platform/ui/InputPrompt.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orven {

namespace {
constexpr int kMaxAnswer = static_cast<int>(kInputTextSize - 1);

QString local(std::string_view s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

InputDialog::InputDialog(PromptKind kind, const std::string& prompt, const std::string& initial,
                         unsigned helpContext, const std::vector<std::string>& choices,
                         QWidget* parent)
    : QDialog(parent), kind_(kind), helpContext_(helpContext) {
    // The Ui objects can go out of scope at once: the widgets they create belong to the dialog,
    // and the lookups below find them there.
    switch (kind) {
    case PromptKind::Text: {
        Ui::DLG_INPUT ui;
        ui.setupUi(this);
        break;
    }
    case PromptKind::Password: {
        Ui::DLG_INPUT_PASSWORD ui;
        ui.setupUi(this);
        break;
    }
    case PromptKind::Directory: {
        Ui::DLG_INPUT1 ui;
        ui.setupUi(this);
        break;
    }
    }
    applyDialogPalette(this);
    prompt_ = platform::ui::control<QLabel>(this, 3010);
    edit_ = platform::ui::control<QLineEdit>(this, 3020);
    combo_ = platform::ui::control<QComboBox>(this, 2405);
    prompt_->setText(local(prompt));
    if (combo_) {
        for (const auto& c : choices) {
            combo_->addItem(local(c));
        }
        // This follows the addItem() calls because the first item added to an empty editable combo
        // also becomes its text. Selecting everything last lets typing replace the initial text.
        combo_->setEditText(local(initial));
        combo_->lineEdit()->setMaxLength(kMaxAnswer);
        combo_->lineEdit()->selectAll();
    } else {
        edit_->setMaxLength(kMaxAnswer);
        edit_->setText(local(initial));
        edit_->selectAll();
    }
    auto* ok = platform::ui::control<QPushButton>(this, 1);
    auto* cancel = platform::ui::control<QPushButton>(this, 2);
    auto* helpButton = platform::ui::control<QPushButton>(this, 9041);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpButton, &QPushButton::clicked, this, [this] { help(); });
    // Otherwise Enter could press these buttons when they have the focus instead of OK.
    helpButton->setAutoDefault(false);
    cancel->setAutoDefault(false);
}

std::string InputDialog::answer() const {
    const QString t = combo_ ? combo_->currentText() : edit_->text();
    std::string s = t.left(kMaxAnswer).toLocal8Bit().toStdString();
    // left() counts characters, this counts bytes: 69 letters of two bytes each become 138 bytes
    // and are cut to 69.
    if (s.size() > static_cast<std::size_t>(kMaxAnswer)) {
        s.resize(kMaxAnswer);
    }
    return s;
}

void InputDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 || e->key() == Qt::Key_F2) {
        help();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The position is computed here and not in the constructor, as the layout has given the dialog its
// size by now.
void InputDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    centerWindow(this, 0);
    QWidget* field = combo_ ? static_cast<QWidget*>(combo_) : edit_;
    field->setFocus();
}

// Goes through showHelp(), so a context of 10 or less opens the index.
void InputDialog::help() {
    showHelp(helpContext_);
}

bool runInputPrompt(PromptKind kind, std::string_view prompt, unsigned helpContext,
                    std::string& answer, QWidget* owner) {
    std::vector<std::string> choices;
    // Only the directory form has a combo to fill, so the names are fetched for that kind alone.
    if (kind == PromptKind::Directory) {
        choices = directoryNames();
    }
    if (platform::ui::ScriptedPrompts::active()) {
        platform::ui::PromptRequest r;
        r.caption = kind == PromptKind::Password ? "Password" : "Input";
        r.prompt = std::string(prompt);
        r.initial = answer;
        r.hidden = kind == PromptKind::Password;
        r.choices = choices;
        r.maxLength = kMaxAnswer;
        r.helpFile = helpFile();
        r.helpContext = helpContext;
        auto a = platform::ui::prompt(owner, r);
        if (!a) {
            return false;
        }
        // A scripted answer bypasses the dialog's own limit, so it is cut here to the same length.
        answer = a->substr(0, kMaxAnswer);
        return true;
    }
    InputDialog dialog(kind, std::string(prompt), answer, helpContext, choices, owner);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    answer = dialog.answer();
    return true;
}

} // namespace orven

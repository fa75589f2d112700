/*
 * Asks the user for one line of text, or answers from a script when a ScriptedPrompts object is
 * alive. The single entry point, prompt, records the request and takes the next queued answer in
 * the scripted case; otherwise it runs a modal dialog built from the request. Text enters and
 * leaves in the local 8-bit encoding and is a QString in between. F1 and the Help button both lead
 * to showHelp.
 */
#include "InputPrompt.h"

#include "HelpViewer.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform::ui {

namespace {
ScriptedPrompts* g_prompts = nullptr;

QString local(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<int>(s.size()));
}

class PromptDialog : public QDialog {
public:
    // Exactly one of combo_ and edit_ is created, and the other stays null; text() relies on this.
    // Choices win over the plain field, and hidden applies to the plain field alone.
    explicit PromptDialog(QWidget* owner, const PromptRequest& r) : QDialog(owner), request_(r) {
        setWindowTitle(local(r.caption));
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(local(r.prompt), this);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        if (!r.choices.empty()) {
            combo_ = new QComboBox(this);
            combo_->setEditable(true);
            for (const auto& c : r.choices) {
                combo_->addItem(local(c));
            }
            // Set after the items are added, because adding the first item to an empty combo box
            // selects it and would replace the text.
            combo_->setEditText(local(r.initial));
            if (r.maxLength) {
                combo_->lineEdit()->setMaxLength(static_cast<int>(r.maxLength));
            }
            layout->addWidget(combo_);
        } else {
            edit_ = new QLineEdit(local(r.initial), this);
            if (r.hidden) {
                edit_->setEchoMode(QLineEdit::Password);
            }
            // The limit counts QString units, so the returned string can be longer in bytes under
            // a multibyte locale. Zero must be skipped, as Qt would take it as a limit of no
            // characters.
            if (r.maxLength) {
                edit_->setMaxLength(static_cast<int>(r.maxLength));
            }
            edit_->selectAll();
            layout->addWidget(edit_);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        if (!r.helpFile.empty()) {
            auto* help = buttons->addButton(QDialogButtonBox::Help);
            connect(help, &QPushButton::clicked, this, [this] { showContextHelp(); });
        }
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    std::string text() const {
        const QString t = combo_ ? combo_->currentText() : edit_->text();
        return t.toLocal8Bit().toStdString();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F1 && !request_.helpFile.empty()) {
            showContextHelp();
            return;
        }
        // The base class handles Enter and Escape, so other keys must be passed on.
        QDialog::keyPressEvent(e);
    }

private:
    void showContextHelp() { showHelp(request_.helpFile, request_.helpContext); }

    PromptRequest request_;
    QLineEdit* edit_ = nullptr;
    QComboBox* combo_ = nullptr;
};
} // namespace

// The previous script is restored on destruction, so nested scripts must end in reverse order.
ScriptedPrompts::ScriptedPrompts() : previous_(g_prompts) {
    g_prompts = this;
}

ScriptedPrompts::~ScriptedPrompts() {
    g_prompts = previous_;
}

ScriptedPrompts* ScriptedPrompts::active() {
    return g_prompts;
}

std::optional<std::string> prompt(QWidget* owner, const PromptRequest& request) {
    if (g_prompts) {
        // Recorded before the answer is chosen, so cancelled prompts appear in requests() too.
        g_prompts->requests_.push_back(request);
        if (g_prompts->answers_.empty()) {
            return std::nullopt;
        }
        auto a = g_prompts->answers_.front();
        g_prompts->answers_.pop_front();
        return a;
    }
    PromptDialog dialog(owner, request);
    // Cancel gives nullopt, while OK on an empty field gives an empty string; callers can tell the
    // two apart.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.text();
}

} // namespace platform::ui

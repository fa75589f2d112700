/*
 * Checks the dialog, prompt, help and keyboard services in two ways. Scripted objects take over
 * message boxes, prompts or help while they are in scope, recording requests and supplying queued
 * answers. Real modal windows are driven by a timer that is set before the blocking call and fires
 * inside the window's own event loop. Scroll lock and forced modifiers are global state, so the
 * test that uses them sets or clears them itself.
 */
#include "platform/ui/DialogControls.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/InputPrompt.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/VirtualKeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

using namespace platform::ui;

class UiServicesTest : public QObject {
    Q_OBJECT
private slots:
    // Queued answers are used first, then the default button. In the second box the 1 counts from
    // zero and so picks the second button, No; the box without options answers OK.
    void scriptedBoxesRecordAndAnswer() {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(IdNo);
        QCOMPARE(messageBox(nullptr, "Delete it?", "ORVEN", {Icon::Question, Buttons::YesNo}),
                 int(IdNo));
        // Queue empty: the default button answers.
        QCOMPARE(messageBox(nullptr, "Sure?", "ORVEN", {Icon::Question, Buttons::YesNo, 1}),
                 int(IdNo));
        QCOMPARE(messageBox(nullptr, "[10061] Connection refused", "Socket error"), int(IdOk));
        beep();
        // All three boxes are recorded, whether or not an answer was queued, and beeps are counted
        // apart from them.
        QCOMPARE(boxes.boxes().size(), std::size_t(3));
        QCOMPARE(QString::fromStdString(boxes.boxes()[2].caption), QStringLiteral("Socket error"));
        QCOMPARE(boxes.beeps(), 1);
        {
            ScriptedMessageBoxes inner;
            messageBox(nullptr, "x", "y");
            QCOMPARE(inner.boxes().size(), std::size_t(1));
        }
        // The inner recorder received the box while it lived, and its destruction made the outer
        // one active again.
        QCOMPARE(ScriptedMessageBoxes::active(), &boxes);
    }

    void aRealBoxShowsPlainTextAndAnswers() {
        // A real modal box, answered by a timer pressing its second button.
        QTimer::singleShot(50, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Markup and the percent sign have to arrive unchanged, so the text is neither
            // formatted nor stripped on the way.
            QCOMPARE(box->text(), QStringLiteral("<b>%s</b>"));
            QCOMPARE(box->windowTitle(), QStringLiteral("Caption"));
            // The click ends the modal loop and lets the waiting messageBox() call return IdNo.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(messageBox(nullptr, "<b>%s</b>", "Caption", {Icon::Warning, Buttons::YesNo}),
                 int(IdNo));
    }

    void scriptedPromptsRecordAndAnswer() {
        ScriptedPrompts prompts;
        prompts.queueAnswer(std::string("secret"));
        PromptRequest r;
        r.caption = "ORVEN";
        r.prompt = "Need a password:";
        r.hidden = true;
        r.helpContext = 80;
        QCOMPARE(prompt(nullptr, r).value_or("?"), std::string("secret"));
        QVERIFY(!prompt(nullptr, r).has_value()); // nothing queued: cancelled
        QCOMPARE(prompts.requests().size(), std::size_t(2));
        // The request is recorded with its options, so a caller's hidden flag and help number can
        // be checked without a window.
        QVERIFY(prompts.requests()[0].hidden);
        QCOMPARE(prompts.requests()[0].helpContext, 80u);
    }

    // The lambda runs while prompt() is blocked below. It sees the password echo mode and the
    // limit of 69 taken from the request, then accepts the dialog so that the typed text is
    // returned.
    void aRealPromptReturnsTheTypedText() {
        QTimer::singleShot(50, [] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            auto* edit = dlg->findChild<QLineEdit*>();
            QVERIFY(edit);
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->maxLength(), 69);
            edit->setText(QStringLiteral("typed"));
            dlg->accept();
        });
        PromptRequest r;
        r.prompt = "Password:";
        r.hidden = true;
        r.maxLength = 69;
        QCOMPARE(prompt(nullptr, r).value_or("?"), std::string("typed"));
    }

    void controlsAreFoundByNumber() {
        QDialog dlg;
        auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
        auto* edit = new QLineEdit(&dlg);
        setControlId(ok, 1);
        setControlId(edit, 3010);
        QCOMPARE(findControl(&dlg, 1), static_cast<QWidget*>(ok));
        QCOMPARE(control<QLineEdit>(&dlg, 3010), edit);
        // The widget numbered 1 is a button, so asking for it as a line edit gives null instead of
        // a wrong cast.
        QCOMPARE(control<QLineEdit>(&dlg, 1), static_cast<QLineEdit*>(nullptr));
        QCOMPARE(findControl(&dlg, 99), static_cast<QWidget*>(nullptr));
        QCOMPARE(controlId(edit), 3010);
        // The dialog was given no number, which is reported as -1.
        QCOMPARE(controlId(&dlg), -1);
    }

    void keysTranslateToVirtualKeysAndCharacters() {
        struct Case {
            int key;
            Qt::KeyboardModifiers mods;
            QString text;
            std::vector<KeyMessage> expected;
        };
        // lParam follows the Windows layout: the low bits hold the repeat count, here 1, and bit
        // 24 marks an extended key such as an arrow or Page Up.
        const std::intptr_t ext = 1 | (1 << 24);
        // A key press gives a key-down message and, if it has text, a character message. F1 has no
        // text and gives only the first; the accented letter gives only the character. Ctrl+A
        // keeps 'A' as its key but sends character 1. Alt switches to the WM_SYS forms with bit 29
        // set, and the 5 on the keypad is key 101, not '5'.
        const std::vector<Case> cases = {
            {Qt::Key_F1, Qt::NoModifier, {}, {{WM_KEYDOWN, 112, 1}}},
            {Qt::Key_PageUp, Qt::NoModifier, {}, {{WM_KEYDOWN, 33, ext}}},
            {Qt::Key_Up, Qt::NoModifier, {}, {{WM_KEYDOWN, 38, ext}}},
            {Qt::Key_A,
             Qt::NoModifier,
             QStringLiteral("a"),
             {{WM_KEYDOWN, 'A', 1}, {WM_CHAR, 'a', 1}}},
            {Qt::Key_A,
             Qt::ControlModifier,
             QString(QChar(1)),
             {{WM_KEYDOWN, 'A', 1}, {WM_CHAR, 1, 1}}},
            {Qt::Key_Return,
             Qt::NoModifier,
             QStringLiteral("\r"),
             {{WM_KEYDOWN, 13, 1}, {WM_CHAR, 13, 1}}},
            {Qt::Key_Backspace,
             Qt::NoModifier,
             QStringLiteral("\b"),
             {{WM_KEYDOWN, 8, 1}, {WM_CHAR, 8, 1}}},
            {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"), {{WM_CHAR, 0xE9, 1}}},
            {Qt::Key_U,
             Qt::AltModifier,
             QStringLiteral("u"),
             {{WM_SYSKEYDOWN, 'U', 1 | (1 << 29)}, {WM_SYSCHAR, 'u', 1 | (1 << 29)}}},
            {Qt::Key_5,
             Qt::KeypadModifier,
             QStringLiteral("5"),
             {{WM_KEYDOWN, 101, 1}, {WM_CHAR, '5', 1}}},
        };
        for (const Case& c : cases) {
            QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
            const auto got = translateKeyPress(e);
            // Comparing the sizes first protects the indexing below, as QCOMPARE leaves the test
            // on a mismatch.
            QCOMPARE(got.size(), c.expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].message, c.expected[i].message);
                QCOMPARE(got[i].wParam, c.expected[i].wParam);
                QCOMPARE(got[i].lParam, c.expected[i].lParam);
            }
        }
        // Characters without a Windows-1252 form type nothing.
        QKeyEvent cjk(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u4e2d"));
        QVERIFY(translateKeyPress(cjk).empty());
    }

    void scrollLockTogglesAndModifiersCanBeForced() {
        // The lock state outlives a single call, so start from a known value.
        setScrollLock(false);
        QKeyEvent sl(QEvent::KeyPress, Qt::Key_ScrollLock, Qt::NoModifier);
        // Translating the key is also what flips the lock: the first press turns it on and the
        // second turns it off again.
        QCOMPARE(translateKeyPress(sl).front().wParam, std::uintptr_t(145));
        QVERIFY(isScrollLockOn());
        translateKeyPress(sl);
        QVERIFY(!isScrollLockOn());
        // The first argument forces Shift and the second Ctrl.
        forceModifiers(true, false);
        QVERIFY(isShiftDown());
        QVERIFY(!isCtrlDown());
        // Forced modifiers stay in effect until cleared and would otherwise reach later tests.
        clearForcedModifiers();
    }

    void helpOpensAtItsContext() {
        {
            // While this object lives, showHelp() only records the request; after the block the
            // same call opens a real viewer.
            ScriptedHelp help;
            showHelp("ORVEN.HLP", 260);
            QCOMPARE(help.requests().size(), std::size_t(1));
            QCOMPARE(help.requests()[0].context, 260u);
        }
        const QString file = QDir::temp().filePath(QStringLiteral("helpviewer-test.html"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html><body><a name=\"index\"></a><h1>Index</h1>");
        for (int i = 0; i < 200; ++i) {
            f.write("<p>filler</p>");
        }
        // The anchor's name is the context number passed to showHelp(), and the filler puts it far
        // below the top of the page.
        f.write("<a name=\"260\"></a><h2>Options</h2></body></html>");
        // Closing flushes the buffered text, so the viewer reads the complete page.
        f.close();
        showHelp(file.toStdString(), 260);
        QTextBrowser* viewer = nullptr;
        // The viewer is a window of its own and no pointer to it is returned, so take the first
        // text browser among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            viewer = viewer ? viewer : qobject_cast<QTextBrowser*>(w);
        }
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->toPlainText().contains(QStringLiteral("Options")));
        quitHelp(file.toStdString());
        QTRY_VERIFY(!viewer || !viewer->isVisible());
        QFile::remove(file);
    }
};

QTEST_MAIN(UiServicesTest)
#include "UiServicesTest.moc"

/*
 * Shows the stored messages in a text view that starts as a copy of the log and then grows line by
 * line. The constructor builds the menu from a table, loads the stored lines and takes size,
 * position and busy state from the main window. Later text arrives through append, without another
 * read of the log. Menu actions go through command, while the event filter turns clicks in the
 * text into the main window's popup menu.
 */
#include "LogWindow.h"

#include "Commands.h"
#include "MainWindow.h"
#include "ShellServices.h"

#include "platform/ui/DialogControls.h"
#include "resources/ShellMenus.h"

#include <QCursor>
#include <QIcon>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace orven {

LogWindow::LogWindow(MainWindow* main) : QMainWindow(nullptr), main_(main) {
    // Closing deletes the object, so it must be created with new, and pointers to it dangle
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(res::kLogCaption));
    setWindowIcon(main->windowIcon());
    setObjectName(QStringLiteral("ORVENDBWNDC"));

    QMenu* current = nullptr;
    // Rows work in order: a submenu row opens a menu on the bar, the rows after it fill that menu,
    // and an end row closes it. Rows outside a menu are skipped.
    for (const auto& item : res::kLogMenu) {
        if (item.command == res::kSubmenu) {
            current = menuBar()->addMenu(QString::fromLatin1(item.text));
        } else if (item.command == res::kEnd) {
            current = nullptr;
        } else if (current && !item.text) {
            current->addSeparator();
        } else if (current) {
            const int id = item.command;
            QAction* a = current->addAction(QString::fromLatin1(item.text));
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { command(id); });
        }
    }

    edit_ = new QPlainTextEdit(this);
    platform::ui::setControlId(edit_, cmd::LogEdit);
    edit_->setReadOnly(true);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Mouse events reach the viewport, not the edit itself, so the filter has to sit there.
    edit_->viewport()->installEventFilter(this);
    setCentralWidget(edit_);

    const MessageLog& log = main->messageLog();
    QString all;
    for (int i = 0; i < log.storedCount(); ++i) {
        all += QString::fromLocal8Bit(log.line(i).c_str());
        all += QLatin1Char('\n');
    }
    // Each line ends in '\n', so "a" and "b" leave the cursor on an empty third line, where append
    // continues.
    edit_->setPlainText(all);
    edit_->moveCursor(QTextCursor::End);

    const QRect outer = main->frameGeometry();
    resize(outer.width(), outer.height() / 2);
    move(outer.left(), outer.top() + 40);
    setBusyCursor(main->isBusy());
}

void LogWindow::append(std::string_view line) {
    // Moving the cursor also drops any selection, which insertPlainText would otherwise replace.
    edit_->moveCursor(QTextCursor::End);
    edit_->insertPlainText(
        QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())) +
        QLatin1Char('\n'));
}

void LogWindow::command(int id) {
    switch (id) {
    case cmd::LogCopy: {
        edit_->copy();
        // textCursor returns a copy, so the cleared selection takes effect only through
        // setTextCursor.
        QTextCursor c = edit_->textCursor();
        c.clearSelection();
        edit_->setTextCursor(c);
        break;
    }
    case cmd::LogExit:
        close();
        break;
    case cmd::LogSaveAs: {
        if (askText(nullptr, "%s", res::kPromptLogFile)) {
            main_->saveLog(inputText);
        }
        break;
    }
    default:
        break;
    }
}

void LogWindow::setBusyCursor(bool busy) {
    if (busy) {
        setCursor(programCursor(CursorShape::Wait));
        edit_->viewport()->setCursor(programCursor(CursorShape::Wait));
    } else {
        unsetCursor();
        // The viewport has its own cursor, which unsetCursor on the window does not reset.
        edit_->viewport()->setCursor(Qt::IBeamCursor);
    }
}

bool LogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_->viewport()) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                main_->showPopupMenu(me->globalPosition().toPoint());
                // Returning true keeps the double click from also selecting a word.
                return true;
            }
        } else if (type == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) {
                main_->showPopupMenu(me->globalPosition().toPoint());
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace orven

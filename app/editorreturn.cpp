/*
 * Gives Return and Enter to the focused editor or button ahead of the window's shortcuts.
 * install() reaches only the widgets that exist when it is called, so it must run after they are
 * built. eventFilter() works in two steps: accepting ShortcutOverride makes Qt send the key on as
 * a KeyPress, which a button has handled here and an editor receives itself.
 */
#include "editorreturn.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

void EditorReturnFilter::install(QWidget *window)
{
    auto *filter = new EditorReturnFilter(window);
    const QList<QAbstractSpinBox *> spinBoxes = window->findChildren<QAbstractSpinBox *>();
    for (QAbstractSpinBox *spinBox : spinBoxes)
        spinBox->installEventFilter(filter);
    // The search is recursive, so it also finds the line edit inside each spin box.
    const QList<QLineEdit *> lineEdits = window->findChildren<QLineEdit *>();
    for (QLineEdit *lineEdit : lineEdits)
        lineEdit->installEventFilter(filter);
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons)
        button->installEventFilter(filter);
}

bool EditorReturnFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Ctrl+Return is the launch's everywhere.
    if (key->modifiers() & Qt::ControlModifier)
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(watched)) {
        if (event->type() == QEvent::KeyPress) {
            if ((qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))
                && button->isEnabled())
                button->animateClick();
            // Consumed even when nothing was clicked: check boxes and radio buttons stop the key
            // here without toggling.
            return true;
        }
        event->accept();
        return true;
    }
    // An editor's KeyPress passes through untouched, so that the editor can commit its value.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    // A read-only field edits nothing: there the key keeps its shortcut.
    if (const auto *spinBox = qobject_cast<QAbstractSpinBox *>(watched); spinBox && spinBox->isReadOnly())
        return false;
    if (const auto *lineEdit = qobject_cast<QLineEdit *>(watched); lineEdit && lineEdit->isReadOnly())
        return false;
    // Accepting the override sends the key to the editor instead of the shortcut.
    event->accept();
    return true;
}

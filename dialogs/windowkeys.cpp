/*
 * Gives a plain window its Escape, Return and Enter keys through shortcuts that the window owns,
 * so they go away with it.
 */
#include "windowkeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QWidget>

namespace WindowKeys {

void install(QWidget *window, std::function<void()> onEscape, QAbstractButton *defaultButton)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, std::move(onEscape));

    // The guarded pointer turns null if the button is deleted before the window.
    QPointer<QAbstractButton> fallback(defaultButton);
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Return), QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter))}) {
        auto *press = new QShortcut(keys, window);
        QObject::connect(press, &QShortcut::activated, window, [window, fallback] {
            QWidget *focus = QApplication::focusWidget();
            auto *button = qobject_cast<QAbstractButton *>(focus);
            // Check boxes and radio buttons are QAbstractButtons too; they are left out, so Return
            // on one presses the default button instead of toggling it.
            const bool pushable = button && (qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))
                && window->isAncestorOf(button);
            if (pushable && button->isEnabled())
                button->animateClick();
            else if (fallback && fallback->isEnabled())
                fallback->animateClick();
        });
    }
}

} // namespace WindowKeys

#ifndef TESRA_EDITORRETURN_H
#define TESRA_EDITORRETURN_H

#include <QObject>

class QWidget;

// Return and Enter belong to the editor or the button that has the focus: an editor commits the
// value typed, a push or tool button is pressed, a check box or radio button keeps the key to
// itself. Without this, a window-wide Return shortcut (the launch button's) takes the key first:
// confirming a spin box's value, or pressing "Ajouter un répertoire" from the keyboard, would
// start a render, which replaces the mosaic made before it.
class EditorReturnFilter : public QObject
{
public:
    // Installs one filter, a child of window, on every spin box, line edit and button inside it.
    static void install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

#endif

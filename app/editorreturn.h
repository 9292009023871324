#ifndef TESRA_EDITORRETURN_H
#define TESRA_EDITORRETURN_H

#include <QObject>

class QWidget;

// Return and Enter belong to the editor that has the focus, where they commit the value typed.
// Without this, a window-wide Return shortcut (the launch button's) takes the key first, and
// confirming a spin box's value would start a render.
class EditorReturnFilter : public QObject
{
public:
    // Installs one filter, a child of window, on every spin box and line edit inside it.
    static void install(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

#endif

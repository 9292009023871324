#ifndef TESRA_WINDOWKEYS_H
#define TESRA_WINDOWKEYS_H

#include <functional>

class QAbstractButton;
class QWidget;

// The keys a desktop dialog answers to, for the program's windows that are plain widgets (a
// QDialog would give them, a QWidget does not): Escape closes the window the way its Cancel or
// close does, and Return or Enter presses the focused push button, else the window's default
// button when it has one.
namespace WindowKeys {

void install(QWidget *window, std::function<void()> onEscape, QAbstractButton *defaultButton = nullptr);

} // namespace WindowKeys

#endif

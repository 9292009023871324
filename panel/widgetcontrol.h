#ifndef TESRA_WIDGETCONTROL_H
#define TESRA_WIDGETCONTROL_H

#include "parampanel.h"

#include <QObject>

// A slider or spin box of the form as the parameter panel drives it. The widget keeps its own
// rules and signals: the panel's handlers are called back through the window's slots.
template <class Widget>
class WidgetControl final : public QObject, public PanelControl
{
public:
    WidgetControl(Widget *widget, QObject *owner)
        : QObject(owner)
        , w(widget)
    {
    }

    int value() const override { return w->value(); }
    int minimum() const override { return w->minimum(); }
    int maximum() const override { return w->maximum(); }
    void setValue(int value) override { w->setValue(value); }
    void setMinimum(int minimum) override { w->setMinimum(minimum); }
    void setMaximum(int maximum) override { w->setMaximum(maximum); }

private:
    Widget *w;
};

#endif

#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "dialog_template.h"
#include "dialog_units.h"

namespace kxr::gui {

// A window class may create its own widget for a numbered control of its template (the tab
// strip, the gauge): the factory gets the parent and returns the new control.
using ControlFactory = std::function<QWidget*(QWidget* parent)>;
using ControlFactories = std::map<int, ControlFactory>;

// Creates the template's controls as direct children of `window`, in template order, each at
// its converted position and named by its number; sets the window's font, caption and size
// (a top-level window gets a fixed client size). Returns the metrics used.
DluMetrics BuildFromTemplate(QWidget* window, const DialogTemplate& t,
                             const ControlFactories& custom = {});

// A control of `window` by its number (only the window's own controls, not its pages').
QWidget* FindControl(const QWidget* window, int id);
template <class T>
T* Control(const QWidget* window, int id) {
    return qobject_cast<T*>(FindControl(window, id));
}

// The bitmap resource with the given number.
QString BitmapPath(int number);

}  // namespace kxr::gui

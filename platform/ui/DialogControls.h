#pragma once

// Dialog controls by number. Every control of a dialog template carries its
// number as the dynamic property "controlId"; code and tests find it by that.

#include <QWidget>

namespace platform::ui {

inline constexpr char kControlIdProperty[] = "controlId";

QWidget* findControl(const QWidget* dialog, int id);

template <class T>
T* control(const QWidget* dialog, int id) {
    return qobject_cast<T*>(findControl(dialog, id));
}

void setControlId(QWidget* control, int id);
int controlId(const QWidget* control); // -1 when it has none

} // namespace platform::ui

/*
 * Tags widgets with a number held in a property and finds them again among a dialog's descendants.
 */
#include "DialogControls.h"

#include <QVariant>
#include <QWidget>

namespace platform::ui {

QWidget* findControl(const QWidget* dialog, int id) {
    if (!dialog) {
        return nullptr;
    }
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant v = w->property(kControlIdProperty);
        // An unset property converts to 0, so without isValid() a search for 0 would match
        // untagged widgets.
        if (v.isValid() && v.toInt() == id) {
            return w;
        }
    }
    return nullptr;
}

void setControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

int controlId(const QWidget* control) {
    const QVariant v = control ? control->property(kControlIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

} // namespace platform::ui

#include "announcer.h"

#include <QAccessible>

#include "ui/controls.h"

namespace tonolad::ui {

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleControls();
    hide();
}

void Announcer::Announce(const QString& text)
{
    if (text.isEmpty())
        return;
    setAccessibleName(text);
    // A notification coming into view is what a screen reader speaks of
    // itself; it is told so each time, the widget staying out of view.
    QAccessibleEvent event(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
}

} // namespace tonolad::ui

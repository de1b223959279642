// The accessible side of the window's own controls (InstallAccessibleControls,
// ui/controls.h). Qt asks a factory for the interface of each widget, from its
// own class up to QWidget; ours answer for our classes and leave the rest to
// Qt (whose plain QWidget is a nameless "filler" to a screen reader).
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "access_interfaces.h"
#include "announcer.h"
#include "help_browser.h"
#include "ui/controls.h"

namespace tonolad::ui {

namespace {

// A picture button: a push button, a mode switch (shown as Qt shows a
// checkable button: a check box) or one choice of a group (a radio button).
class AccessibleSpeedButton : public QAccessibleWidget {
public:
    explicit AccessibleSpeedButton(SpeedButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        switch (button()->kind()) {
        case SpeedButton::Kind::Toggle:
            return QAccessible::CheckBox;
        case SpeedButton::Kind::Choice:
            return QAccessible::RadioButton;
        case SpeedButton::Kind::Push:
            break;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (button()->kind() != SpeedButton::Kind::Push) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        state.pressed = button()->isDown();
        return state;
    }

    // The window names its buttons; one it has not named still says what it shows.
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = !button()->caption().isEmpty() ? button()->caption() : button()->hint();
        return text;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << MainAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == MainAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

    // The shortcut the window gave the button (a QShortcut made its child).
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name != MainAction())
            return QAccessibleWidget::keyBindingsForAction(name);
        QStringList keys;
        for (const QShortcut* shortcut : button()->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
            keys << shortcut->key().toString(QKeySequence::NativeText);
        return keys;
    }

private:
    SpeedButton* button() const { return static_cast<SpeedButton*>(object()); }
    QString MainAction() const
    {
        return button()->kind() == SpeedButton::Kind::Push ? pressAction() : toggleAction();
    }
};

// An up-down: a spin box whose value is the position, or what the position
// stands for (a step selector's step); setting the value or pressing its
// increase and decrease actions is a click on an arrow.
class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleUpDown(UpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(upDown()->shownValue(upDown()->position()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return upDown()->shownValue(upDown()->position()); }
    QVariant minimumValue() const override { return upDown()->shownValue(upDown()->minimum()); }
    QVariant maximumValue() const override { return upDown()->shownValue(upDown()->maximum()); }

    // One click's change: the increment, or the least gap between two values
    // a step selector stands for.
    QVariant minimumStepSize() const override
    {
        const UpDown* u = upDown();
        if (u->shownValue(u->minimum()) == u->minimum() && u->shownValue(u->maximum()) == u->maximum())
            return u->increment();
        int least = std::numeric_limits<int>::max();
        for (int position = u->minimum(); position < u->maximum(); ++position)
            least = std::min(least, std::abs(u->shownValue(position + 1) - u->shownValue(position)));
        return least == std::numeric_limits<int>::max() ? 0 : least;
    }

    void setCurrentValue(const QVariant& value) override
    {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        if (ok && Usable())
            upDown()->moveTo(upDown()->positionShowing(wanted));
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == increaseAction() || name == decreaseAction()) {
            if (Usable())
                upDown()->step(name == increaseAction() ? UpDownButton::Up : UpDownButton::Down);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == increaseAction())
            return {QKeySequence(Qt::Key_Up).toString(QKeySequence::NativeText)};
        if (name == decreaseAction())
            return {QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return NamedRelations(widget(), QAccessibleWidget::relations(match));
    }

private:
    UpDown* upDown() const { return static_cast<UpDown*>(object()); }
    // Only what the mouse could reach: enabled and on the screen.
    bool Usable() const { return widget()->isEnabled() && widget()->isVisible(); }
};

// The application as a screen reader names it. Qt names it after the
// application name, which is the reverse-DNS id the desktop matches windows by;
// a listener should hear the program's own title. Its windows include an open
// context menu, which Qt leaves out (as every popup), so that a reader finds
// the menu whose items it speaks.
class AccessibleProgram : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Тонолад");
        return QAccessibleApplication::text(t);
    }

    int childCount() const override
    {
        return QAccessibleApplication::childCount() + static_cast<int>(Menus().size());
    }
    QAccessibleInterface* child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu*> menus = Menus();
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - windows]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || child == nullptr)
            return index;
        const int at = static_cast<int>(Menus().indexOf(qobject_cast<QMenu*>(child->object())));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    // The menus on the screen that belong to no other menu (a submenu is its
    // parent menu's child).
    static QList<QMenu*> Menus()
    {
        QList<QMenu*> menus;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible())
                if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
                    a != nullptr && a->parent() != nullptr && a->parent()->object() == qApp)
                    menus.append(menu);
        return menus;
    }
};

bool IsClass(const QString& className, const QMetaObject& meta)
{
    return className == QLatin1String(meta.className());
}

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (object != nullptr && object == qApp && IsClass(className, QApplication::staticMetaObject))
        return new AccessibleProgram;
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (IsClass(className, SpeedButton::staticMetaObject))
        return new AccessibleSpeedButton(static_cast<SpeedButton*>(widget));
    if (IsClass(className, UpDown::staticMetaObject))
        return new AccessibleUpDown(static_cast<UpDown*>(widget));
    if (IsClass(className, Panel::staticMetaObject))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (IsClass(className, Bar::staticMetaObject))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (IsClass(className, Announcer::staticMetaObject))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (IsClass(className, HelpBrowser::staticMetaObject))
        return NewAccessibleHelpPage(static_cast<HelpBrowser*>(widget));
    // Qt's own fields and lists, asked for by their own class, not a base.
    if (className == QLatin1String(object->metaObject()->className())) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return NewAccessibleLineEdit(edit);
        if (auto* box = qobject_cast<QComboBox*>(widget))
            return NewAccessibleComboBox(box);
    }
    // Our windows are plain widgets, which Qt would show as a filler: a
    // screen reader needs a window (or a dialog) to announce its title and
    // follow its focus.
    if (widget->isWindow() && className == QLatin1String(object->metaObject()->className()) &&
        className.startsWith(QLatin1String("tonolad::ui::")))
        return new QAccessibleWidget(widget, qobject_cast<QDialog*>(widget) ? QAccessible::Dialog : QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    // Qt asks the factory installed last first. The application object
    // installs Qt's own for its widgets, which would then answer for the
    // fields and lists before ours: installed before it (for the application's
    // own side), ours is installed again once it exists.
    static bool beforeApplication = false;
    static bool afterApplication = false;
    if (QCoreApplication::instance() == nullptr) {
        if (!std::exchange(beforeApplication, true))
            QAccessible::installFactory(Factory);
        return;
    }
    if (!std::exchange(afterApplication, true)) {
        QAccessible::removeFactory(Factory);
        QAccessible::installFactory(Factory);
    }
}

} // namespace tonolad::ui

// A list to choose from as a screen reader reads it: named by what it
// chooses, its value the item chosen, its list as its child, its popup opened
// and closed by its actions.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include "access_interfaces.h"

namespace tonolad::ui {

namespace {

// Its text is the item it shows, which is where a reader finds its value (the
// list's selection is not told by Qt's list).
class AccessibleComboBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && !box()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->currentText();
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = box()->currentText(); // nothing better to go by
        return text;
    }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // An editable one types in its field, which is where the caret is.
    QAccessibleInterface* focusChild() const override
    {
        return box()->isEditable() ? child(1) : nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction())
            QAccessibleWidget::doAction(name);
        else if (box()->view()->isVisible())
            box()->hidePopup();
        else if (widget()->isEnabled())
            box()->showPopup();
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return NamedRelations(widget(), QAccessibleWidget::relations(match));
    }

    // ---- the item shown, read-only, with no caret of its own
    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : box()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // One run for the whole text, which holds every offset in it.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
};

} // namespace

QAccessibleInterface* NewAccessibleComboBox(QComboBox* box)
{
    return new AccessibleComboBox(box);
}

} // namespace tonolad::ui

// A one-line field as a screen reader reads it: role, states, the text with
// its caret and selection, the editing a reader's user may ask for.
#include <QFontMetrics>
#include <QLineEdit>

#include "access_interfaces.h"

namespace tonolad::ui {

namespace {

// Lets assistive tools read and edit a QLineEdit through Qt's accessibility interfaces. It keeps
// no copy of the field: each call asks the live widget, so answers follow typing without
// notification. Text, length and character rectangles come through Shown(), which is empty unless
// the echo mode is Normal, while changes to the text must first pass Writable(). Ranges are
// half-open: the end offset is the first one not included.
class AccessibleLineEdit : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit AccessibleLineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Each interface is a separate base at its own address inside the object, and the result
        // leaves as void*, so the cast to the exact base must happen here.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = edit()->isReadOnly();
        // Any echo mode but Normal counts, the same test by which Shown() hides the text.
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        // Answered before the base class is asked, so a hidden text cannot come out as the value.
        if (t == QAccessible::Value)
            return Shown();
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Description && text.isEmpty())
            text = edit()->placeholderText();
        return text;
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value)
            QAccessibleWidget::setText(t, text);
        else if (Writable())
            edit()->setText(text);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return NamedRelations(widget(), QAccessibleWidget::relations(match));
    }

    // ---- text
    QString text(int startOffset, int endOffset) const override
    {
        // Offsets 4 and 6 in "775 mV" give mid(4, 2), "mV". A reversed range is caught first,
        // because mid takes a negative length as "up to the end".
        return startOffset > endOffset ? QString() : Shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Shown().size()); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }

    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(edit()->selectedText().size());
    }
    // The field holds a single selection, so adding one replaces it.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // Takes a length, not an end: 2 and 5 become start 2, length 3. Reversed offsets give a
        // negative length, which selects leftwards from the start.
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }

    // The field has no formatting: its whole text is one run, which holds
    // every offset in it.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    QRect characterRect(int offset) const override
    {
        const QString shown = Shown();
        // The offset just past the last character is a valid caret place but has no character, so
        // it gets an empty rectangle.
        if (offset < 0 || offset >= shown.size())
            return {};
        // Where the text starts on the screen, found from the caret, which
        // Qt places after any scrolling of a long text.
        const QFontMetrics metrics(edit()->font());
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // With the caret at x = 40 and 24 pixels of text before it, the text starts at 16; a
        // character with 40 pixels before it then lies at 56. The start is negative once a long
        // text has scrolled left.
        const int textLeft = caret.left() - metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
        const QRect local(textLeft + metrics.horizontalAdvance(shown.left(offset)), caret.top(),
                          metrics.horizontalAdvance(shown.mid(offset, 1)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point comes in screen coordinates, the field expects its own.
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The field scrolls to keep its caret visible, so the start goes last: when the range is
        // wider than the field, its beginning is what stays in view. The caret remains at
        // startIndex.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }

    // ---- editing, as typing would change it
    void deleteText(int startOffset, int endOffset) override
    {
        // Edits the real text, not Shown(): writing back an edited empty string would wipe a
        // hidden field.
        if (Writable())
            edit()->setText(edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override
    {
        if (Writable())
            edit()->setText(edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (Writable())
            edit()->setText(edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    // The unchecked cast holds because the constructor accepts nothing but a QLineEdit.
    QLineEdit* edit() const { return static_cast<QLineEdit*>(object()); }
    // What a reader may know of the text: nothing of a hidden one.
    QString Shown() const { return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : QString(); }
    // What typing could change: a closed or read-only field is not.
    bool Writable() const { return edit()->isEnabled() && !edit()->isReadOnly(); }
};

} // namespace

// Nothing here keeps the new object, so the caller takes charge of it.
QAccessibleInterface* NewAccessibleLineEdit(QLineEdit* edit)
{
    return new AccessibleLineEdit(edit);
}

} // namespace tonolad::ui

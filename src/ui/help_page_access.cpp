// The help page as a screen reader reads it: a document whose text follows
// the caret line by line, and whose parts are objects of their own: the
// headings, the paragraphs, the lists and their items, and in them the links,
// each focused in turn as Tab goes from link to link. The parts are made
// afresh whenever the page is loaded again.
#include <QFontMetrics>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <memory>
#include <vector>

#include "access_interfaces.h"
#include "help_browser.h"

namespace tonolad::ui {

namespace {

// The page's text as a reader gets it: one character for each position of the
// document, its separators of paragraphs, lines and tables as line breaks.
QString PageText(const QTextDocument* document)
{
    QString text = document->toRawText();
    // characterCount also counts the separator that ends the last block, which is nothing to read.
    // The limit is the same as the page's End(), so text and offsets agree.
    text.truncate(std::max(0, document->characterCount() - 1));
    // One character replaces one character, so an index into this text stays a document position,
    // which RangeText::text relies on when it cuts out its range.
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QLatin1Char('\n');
    return text;
}

// A part of the page: a range of its positions with a role, in a tree.
struct Part {
    QAccessible::Role role = QAccessible::Paragraph;
    int start = 0, end = 0; // document positions [start, end)
    int level = 0;          // of a heading
    // Not owning: a part is held by its parent's children or, when this is null, by the page's own
    // list.
    Part* parent = nullptr;
    std::vector<std::unique_ptr<Part>> children;
    // 0 until AccessibleHelpPage::Of registers an interface; from then on the key under which Of
    // finds the same one again.
    QAccessible::Id id = 0; // its interface, once made
};

// The links of a block: runs of characters with one target.
void AddLinks(Part& block, const QTextBlock& text)
{
    // The link still being extended, or null after plain text, so that two links to one target
    // with words between them stay two parts.
    Part* link = nullptr;
    QString href;
    for (auto it = text.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const QString target = format.isAnchor() ? format.anchorHref() : QString();
        if (target.isEmpty()) {
            link = nullptr;
            continue;
        }
        // A change of format inside a link, such as one bold word, splits it into several
        // fragments. Touching ones with the same target are joined: a fragment at 10 of length 4
        // and one at 14 of length 6 give a single link [10, 20).
        if (link != nullptr && target == href && link->end == fragment.position()) {
            link->end = fragment.position() + fragment.length();
            continue;
        }
        auto made = std::make_unique<Part>();
        made->role = QAccessible::Link;
        made->start = fragment.position();
        made->end = fragment.position() + fragment.length();
        made->parent = &block;
        // Taken before the move below: the move hands over ownership while the Part stays at its
        // address.
        link = made.get();
        href = target;
        block.children.push_back(std::move(made));
    }
}

// The parts of a page: a heading, a list item (in its list) or a paragraph
// for every block with text.
std::vector<std::unique_ptr<Part>> Parts(const QTextDocument* document)
{
    std::vector<std::unique_ptr<Part>> parts;
    // The list part being filled and the QTextList it stands for. Both are reset together when a
    // heading or a paragraph comes in between.
    Part* list = nullptr;
    const QTextList* listOf = nullptr;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A blank block is passed over without ending the current list, so an empty line between
        // two items does not split it.
        if (block.text().trimmed().isEmpty())
            continue;
        auto part = std::make_unique<Part>();
        part->start = block.position();
        // The block's length includes its separator, which is left out: a block at 20 with length
        // 11 becomes [20, 30).
        part->end = block.position() + block.length() - 1;
        // Tested before the list, so a heading that is also a list item becomes a heading and ends
        // the list around it.
        if (block.blockFormat().headingLevel() > 0) {
            part->role = QAccessible::Heading;
            part->level = block.blockFormat().headingLevel();
        } else if (block.textList() != nullptr) {
            part->role = QAccessible::ListItem;
        }
        AddLinks(*part, block);
        if (part->role != QAccessible::ListItem) {
            list = nullptr;
            listOf = nullptr;
            parts.push_back(std::move(part));
            continue;
        }
        // A change of QTextList starts a new list part. A nested list therefore becomes a sibling
        // of the outer one, and outer items after it open a further part, which keeps the parts in
        // document order.
        if (list == nullptr || listOf != block.textList()) {
            auto made = std::make_unique<Part>();
            made->role = QAccessible::List;
            made->start = part->start;
            list = made.get();
            listOf = block.textList();
            parts.push_back(std::move(made));
        }
        part->parent = list;
        // The list's range grows with its items, from the start of the first to the end of the
        // latest.
        list->end = part->end;
        list->children.push_back(std::move(part));
    }
    return parts;
}

// The text interface over a range of a browser's document; its caret and
// selection are the browser's, where they fall in the range.
class RangeText : public QAccessibleTextInterface {
public:
    // A link Tab has gone to is shown as selected, but it is the focus, not
    // a selection of the reader's user.
    int selectionCount() const override
    {
        const QTextCursor cursor = Browser()->textCursor();
        // The selection must lie wholly within the range. One that runs across two paragraphs is
        // counted by the page but by neither paragraph.
        return cursor.hasSelection() && Browser()->FocusedLink().first < 0 && cursor.selectionStart() >= Start() &&
                       cursor.selectionEnd() <= End()
                   ? 1
                   : 0;
    }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        const QTextCursor cursor = Browser()->textCursor();
        *startOffset = cursor.selectionStart() - Start();
        *endOffset = cursor.selectionEnd() - Start();
    }
    // The browser's cursor holds a single selection, so adding one replaces what was there.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        QTextCursor cursor = Browser()->textCursor();
        cursor.clearSelection();
        Browser()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = Browser()->textCursor();
        // The first call sets the anchor and the second drags the caret away from it, so the caret
        // ends at endOffset.
        cursor.setPosition(Position(startOffset));
        cursor.setPosition(Position(endOffset), QTextCursor::KeepAnchor);
        Browser()->setTextCursor(cursor);
    }

    int cursorPosition() const override
    {
        const int at = Browser()->textCursor().position();
        // The end counts as inside here, so a caret just behind the last character is told as
        // characterCount(). -1 means the caret is in another part.
        return at >= Start() && at <= End() ? at - Start() : -1;
    }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = Browser()->textCursor();
        cursor.setPosition(Position(position));
        Browser()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        // Cutting the page to the range first makes the offsets relative to it and keeps an
        // endOffset that is too large from reaching into the next part.
        const QString all = PageText(Browser()->document()).mid(Start(), End() - Start());
        return startOffset > endOffset ? QString() : all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return End() - Start(); }

    // A line is a line as the page is laid out on the screen; a heading is
    // read whole, however it wraps.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        // Words, sentences and the rest are left to Qt's own version, which works on text() and
        // characterCount().
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        QTextCursor cursor(Browser()->document());
        // An offset of -2 asks for the caret's line. With the caret outside the range
        // cursorPosition() gives -1, which Position turns into the start.
        cursor.setPosition(Position(offset == -2 ? cursorPosition() : offset));
        int start = 0, end = 0;
        if (const QTextBlock block = cursor.block(); block.blockFormat().headingLevel() > 0) {
            start = block.position();
            end = block.position() + block.length(); // with the line break that ends it
        } else {
            cursor.movePosition(QTextCursor::StartOfLine);
            start = cursor.position();
            cursor.movePosition(QTextCursor::EndOfLine);
            // The added 1 takes in the character the cursor stops before: the line break, or the
            // last character of a wrapped line. The end is then where the next line starts, which
            // textAfterOffset needs.
            end = cursor.position() + 1;
        }
        // A link gives just its own share of the line: for a link [50, 60) on a line [40, 81) the
        // result is 50 to 60, told as offsets 0 to 10.
        start = std::max(start, Start());
        end = std::min(end, End());
        *startOffset = start - Start();
        *endOffset = std::max(start, end) - Start();
        return text(*startOffset, *endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        int start = 0, end = 0;
        textAtOffset(offset, type, &start, &end);
        // The range's first line has none before it: an empty text with both offsets 0.
        if (start == 0) {
            *startOffset = *endOffset = 0;
            return QString();
        }
        // The offset just before this line's start lies in the previous line: for a line that
        // starts at 22, offset 21 is looked up.
        return textAtOffset(start - 1, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        int start = 0, end = 0;
        textAtOffset(offset, type, &start, &end);
        // The last line reaches the range's end, so the answer is an empty text placed there.
        if (end >= characterCount()) {
            *startOffset = *endOffset = characterCount();
            return QString();
        }
        return textAtOffset(end, type, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return {};
        QTextCursor cursor(Browser()->document());
        cursor.setPosition(Position(offset));
        // The caret's rectangle gives the place and height, but its width is the caret's own, so
        // the character's width is measured with the font. Both are in viewport coordinates until
        // mapped to the screen below.
        const QRect caret = Browser()->cursorRect(cursor);
        const QFontMetrics metrics(cursor.charFormat().font());
        const QRect local(caret.left(), caret.top(), metrics.horizontalAdvance(text(offset, offset + 1)),
                          caret.height());
        return QRect(Browser()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // cursorForPosition gives the nearest position, so a point beside the text still finds an
        // offset. Unlike in cursorPosition, the range's end is outside, as no character stands
        // there.
        const int at = Browser()->cursorForPosition(Browser()->viewport()->mapFromGlobal(point)).position();
        return at >= Start() && at < End() ? at - Start() : -1;
    }
    void scrollToSubstring(int startIndex, int) override
    {
        QTextCursor cursor(Browser()->document());
        cursor.setPosition(Position(startIndex));
        // ensureCursorVisible scrolls to the browser's own caret, so the caret has to be moved to
        // the text first. This also drops a selection, and with it the link Tab had reached.
        Browser()->setTextCursor(cursor);
        Browser()->ensureCursorVisible();
    }

    // The page's formatting is not told: its text is one run, which holds every
    // offset in it (Orca joins runs of none into one that ends short).
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

protected:
    // The three things a subclass supplies: the browser, and the range as document positions, with
    // End() just behind the last character.
    virtual HelpBrowser* Browser() const = 0;
    virtual int Start() const = 0;
    virtual int End() const = 0;
    // From an offset in the range to a document position, held within the range. For [50, 60),
    // offset 4 gives 54, 25 gives 60 and -3 gives 50.
    int Position(int offset) const { return std::clamp(Start() + offset, Start(), End()); }
};

// Declared ahead because the two classes use each other: the methods of a part that call the page
// are defined after the page's class.
class AccessibleHelpPage;

// One part of the page, with no widget of its own.
class AccessiblePart : public QAccessibleInterface, public RangeText, public QAccessibleActionInterface {
public:
    AccessiblePart(AccessibleHelpPage* page, HelpBrowser* browser, Part* part, int generation)
        : page_(page), browser_(browser), part_(part), generation_(generation)
    {
    }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return browser_ ? browser_->window()->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c != nullptr && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    // An outdated part reports no children, which also stops the loops in childAt and indexOfChild
    // before they reach the page.
    int childCount() const override { return isValid() ? static_cast<int>(part_->children.size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override;

    QString text(QAccessible::Text t) const override
    {
        // A heading and a link are named by their words; a paragraph is read
        // through its text.
        if (t != QAccessible::Name || !isValid() ||
            (part_->role != QAccessible::Heading && part_->role != QAccessible::Link))
            return QString();
        // The qualifier is needed: the text() declared in this class hides the one that takes
        // offsets.
        return RangeText::text(0, characterCount()).trimmed();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return part_->role; }
    QAccessible::State state() const override;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a bare pointer and takes it for the interface asked for, so the cast
        // must pick that base exactly; the bases lie at different addresses. A list offers no
        // text, since its items carry it.
        if (type == QAccessible::TextInterface && part_->role != QAccessible::List)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface && part_->role == QAccessible::Link)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // A link is followed as Enter on it follows it.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        QTextCursor cursor(browser_->document());
        // One past the start, because charFormat looks at the character before the position: this
        // reads the target from the link's first character.
        cursor.setPosition(part_->start + 1);
        browser_->Follow(QUrl(cursor.charFormat().anchorHref()));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    Part* part() const { return part_; }

protected:
    HelpBrowser* Browser() const override { return browser_; }
    int Start() const override { return part_->start; }
    int End() const override { return part_->end; }

private:
    // Compared with the browser's current interface in isValid before it is used.
    AccessibleHelpPage* page_;
    // Becomes null by itself when the browser is destroyed, which isValid tests first.
    QPointer<HelpBrowser> browser_;
    // Owned by the page's tree, which is replaced when the parts are rebuilt.
    Part* part_;
    // The page's count of rebuilds when this part was made; a different count there means the part
    // is outdated.
    int generation_;
};

// The page's own interface and the owner of its parts. A change of the document just marks the
// tree stale, and the next query through Current() rebuilds it, so many changes during one load
// need not cause many rebuilds. Interfaces are made by Of() as they are asked for and listed in
// ids_, so they can be deleted together.
class AccessibleHelpPage : public QAccessibleWidget, public RangeText {
public:
    explicit AccessibleHelpPage(HelpBrowser* browser) : QAccessibleWidget(browser, QAccessible::Document)
    {
        // The parts are made anew once the page has changed.
        QObject::connect(browser->document(), &QTextDocument::contentsChanged, browser, [this] { stale_ = true; });
        // The handler holds its own share of the list and not this object, so it can still delete
        // the interfaces if the page's interface has gone before it.
        QObject::connect(browser, &QObject::destroyed, [ids = ids_] {
            for (QAccessible::Id id : *ids)
                QAccessible::deleteAccessibleInterface(id);
        });
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        // While a link has the focus, the link is what is focused.
        if (Browser()->FocusedLink().first >= 0)
            state.focused = false;
        return state;
    }

    int childCount() const override { return static_cast<int>(Current().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto& parts = Current();
        return index >= 0 && index < static_cast<int>(parts.size()) ? Of(parts[static_cast<size_t>(index)].get())
                                                                    : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto& parts = Current();
        // A part with id 0 has never been given an interface, so it cannot be the child sought.
        // Parts deeper in the tree give -1, as they are not direct children.
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i]->id != 0 && QAccessible::accessibleInterface(parts[i]->id) == child)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override
    {
        // The focused link is matched by its start position. The search goes through whole
        // subtrees, since a link in a list lies two levels below its top-level part.
        const int start = Browser()->FocusedLink().first;
        if (start < 0)
            return nullptr;
        for (const auto& part : Current())
            for (const Part* p : Flat(part.get()))
                if (p->role == QAccessible::Link && p->start == start)
                    return Of(const_cast<Part*>(p));
        return nullptr;
    }

    // The interface of a part, made on first asking.
    QAccessibleInterface* Of(Part* part) const
    {
        if (part->id == 0) {
            // Registering hands the interface to Qt's cache, which keeps it until
            // deleteAccessibleInterface is called with its id.
            part->id = QAccessible::registerAccessibleInterface(
                new AccessiblePart(const_cast<AccessibleHelpPage*>(this), Browser(), part, generation_));
            ids_->push_back(part->id);
        }
        return QAccessible::accessibleInterface(part->id);
    }
    int Generation() const { return generation_; }

protected:
    // The cast holds because the constructor accepts nothing but a HelpBrowser.
    HelpBrowser* Browser() const override { return static_cast<HelpBrowser*>(widget()); }
    int Start() const override { return 0; }
    int End() const override { return std::max(0, Browser()->document()->characterCount() - 1); }

private:
    static std::vector<const Part*> Flat(const Part* part)
    {
        // A part comes before its children, so a list item with a link gives the list, the item,
        // then the link.
        std::vector<const Part*> all{part};
        for (const auto& child : part->children)
            for (const Part* p : Flat(child.get()))
                all.push_back(p);
        return all;
    }

    const std::vector<std::unique_ptr<Part>>& Current() const
    {
        if (stale_) {
            // Cleared first, so a call that came back here during the deletions would not start a
            // second rebuild.
            stale_ = false;
            // The interfaces point into the old parts, so they must go before parts_ is replaced
            // and frees them. The raised generation marks those that belonged to the old tree.
            for (QAccessible::Id id : *ids_)
                QAccessible::deleteAccessibleInterface(id);
            ids_->clear();
            ++generation_;
            parts_ = Parts(Browser()->document());
        }
        return parts_;
    }

    // True at first, so the first query builds the parts. These members are mutable because the
    // rebuild happens inside const queries.
    mutable bool stale_ = true;
    mutable int generation_ = 0;
    mutable std::vector<std::unique_ptr<Part>> parts_;
    // Shared with the handler of the browser's destruction; it is emptied in place and not
    // replaced, so both see the same ids.
    std::shared_ptr<std::vector<QAccessible::Id>> ids_ = std::make_shared<std::vector<QAccessible::Id>>();
};

bool AccessiblePart::isValid() const
{
    // The order matters: the browser must exist before its interface is looked up, and page_ is
    // used only once it proves to be that interface. A part made in generation 3 is invalid when
    // the page has reached 4.
    return browser_ && QAccessible::queryAccessibleInterface(browser_) == page_ && page_->Generation() == generation_;
}

QAccessibleInterface* AccessiblePart::parent() const
{
    if (!isValid())
        return nullptr;
    // A link leads to its block and a list item to its list; top-level parts lead to the page.
    return part_->parent != nullptr ? page_->Of(part_->parent) : page_;
}

QAccessibleInterface* AccessiblePart::child(int index) const
{
    if (!isValid() || index < 0 || index >= childCount())
        return nullptr;
    return page_->Of(part_->children[static_cast<size_t>(index)].get());
}

int AccessiblePart::indexOfChild(const QAccessibleInterface* child) const
{
    // Children not asked for before get their interface here, through Of. An outdated part has a
    // count of 0 and gives -1.
    for (int i = 0; i < childCount(); ++i)
        if (page_->Of(part_->children[static_cast<size_t>(i)].get()) == child)
            return i;
    return -1;
}

QRect AccessiblePart::rect() const
{
    if (!isValid())
        return {};
    QTextCursor from(browser_->document());
    from.setPosition(part_->start);
    QTextCursor to(browser_->document());
    to.setPosition(part_->end);
    // The carets at both ends span the part: at x 30 and x 90 on one line they enclose the words
    // between. For a wrapped link the result covers the lines of both ends.
    QRect local = browser_->cursorRect(from).united(browser_->cursorRect(to));
    if (part_->role != QAccessible::Link) { // a block spans the page's width
        local.setLeft(0);
        local.setRight(browser_->viewport()->width() - 1);
    }
    return QRect(browser_->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State AccessiblePart::state() const
{
    QAccessible::State state;
    // Answered before the part or the browser is looked at, since neither can be relied on once
    // the part is outdated.
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.selectableText = part_->role != QAccessible::List;
    // A hidden browser makes its parts invisible; in a shown one, a part scrolled out of the
    // viewport is offscreen. That test compares screen coordinates, as rect() returns them.
    if (!browser_->isVisible())
        state.invisible = true;
    else if (!rect().intersects(QRect(browser_->viewport()->mapToGlobal(QPoint(0, 0)), browser_->viewport()->size())))
        state.offscreen = true;
    if (part_->role == QAccessible::Link) {
        state.focusable = true;
        state.linked = true;
        // Both are needed: the link stays selected in the text cursor when the keyboard goes to
        // another widget.
        state.focused = browser_->hasFocus() && browser_->FocusedLink().first == part_->start;
    }
    return state;
}

} // namespace

// The browser must be a HelpBrowser, as the cast does not check it.
QAccessibleInterface* NewAccessibleHelpPage(QTextBrowser* browser)
{
    return new AccessibleHelpPage(static_cast<HelpBrowser*>(browser));
}

void TellLinkFocus(HelpBrowser* browser)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(browser);
    // Tab may have left the browser altogether; the focus is then elsewhere and nothing is told
    // for the page.
    if (page == nullptr || !browser->hasFocus())
        return;
    // Asking for the focused link also rebuilds stale parts, so the event names a link of the
    // present page. With no link focused the page itself is told as the focus.
    QAccessibleInterface* link = page->focusChild();
    QAccessibleEvent event(link != nullptr ? link : page, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace tonolad::ui

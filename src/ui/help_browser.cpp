/*
 * Keeps the reading caret of a text browser in step with its links. Tab leaves the link it reaches
 * selected in the text cursor, and FocusedLink reads the link back from that selection. Follow
 * emits the anchorClicked signal, which the constructor has connected to FollowLink, so a link
 * within the page moves the caret to its target.
 */
#include "help_browser.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/controls.h"

namespace tonolad::ui {

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent)
{
    InstallAccessibleControls();
    // A caret to read by (arrows, Home, End) beside the links Tab reaches.
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::FollowLink);
}

std::pair<int, int> HelpBrowser::FocusedLink() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return {-1, -1};
    QTextCursor at(document());
    // charFormat describes the character before the position, so one past the selection's start
    // asks about its first character.
    at.setPosition(cursor.selectionStart() + 1);
    if (!at.charFormat().isAnchor() || at.charFormat().anchorHref().isEmpty())
        return {-1, -1};
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

bool HelpBrowser::focusNextPrevChild(bool next)
{
    const bool stayed = QTextBrowser::focusNextPrevChild(next);
    TellLinkFocus(this);
    return stayed;
}

void HelpBrowser::Follow(const QUrl& url)
{
    if (url.isEmpty())
        return;
    // This runs FollowLink first, so the caret is already at the target when the page scrolls
    // below.
    emit anchorClicked(url);
    if (url.isRelative() && url.path().isEmpty() && !url.fragment().isEmpty())
        scrollToAnchor(url.fragment());
    else if (openExternalLinks())
        QDesktopServices::openUrl(url);
}

void HelpBrowser::FollowLink(const QUrl& url)
{
    const QString name = url.fragment();
    if (!url.isRelative() || !url.path().isEmpty() || name.isEmpty())
        return;
    // The first fragment that bears the name wins; an unknown name leaves the caret where it was.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(name)) {
                QTextCursor target(document());
                target.setPosition(it.fragment().position());
                setTextCursor(target);
                ensureCursorVisible();
                return;
            }
}

} // namespace tonolad::ui

#pragma once
// The help window's page view: a text browser a keyboard user moves through,
// with a caret for reading and Tab going from link to link, as it tells a
// screen reader (help_page_access.cpp).
#include <QTextBrowser>
#include <QUrl>
#include <utility>

namespace tonolad::ui {

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);

    // The link Tab has gone to, as document positions [start, end); none
    // (-1, -1) while the caret is elsewhere.
    std::pair<int, int> FocusedLink() const;

    // What a click on a link with this target does.
    void Follow(const QUrl& url);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // A link within the page: the caret goes to its target, so reading goes
    // on from there.
    void FollowLink(const QUrl& url);
};

// Tells assistive tools that Tab has moved to another link of the page, or
// off the links (help_page_access.cpp).
void TellLinkFocus(HelpBrowser* browser);

} // namespace tonolad::ui

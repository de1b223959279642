#pragma once
// The accessible sides the window library makes for Qt's own controls where
// Qt's would mislead a screen reader, and what they share. The factory of
// controls_access.cpp hands them out.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QPair>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QTextBrowser;

namespace tonolad::ui {

// A one-line field (line_edit_access.cpp): its text, caret and selection as
// Qt's own, but its text told as one run of attributes. Qt tells a run of
// none at each character, which Orca joins into a run that ends one
// character short, so it speaks "100" for "1000".
QAccessibleInterface* NewAccessibleLineEdit(QLineEdit* edit);

// A list to choose from (combo_box_access.cpp), named by what it chooses
// ("Единица уровня канала 1"); Qt names it by the item chosen ("dBFS"),
// which is its value.
QAccessibleInterface* NewAccessibleComboBox(QComboBox* box);

// The help page (help_page_access.cpp): a document of headings, paragraphs,
// list items and links, whose links are focused one by one as Tab goes
// through them.
QAccessibleInterface* NewAccessibleHelpPage(QTextBrowser* browser);

// A control with a name of its own is spoken by it: the labels beside it
// (a unit, a figure, a group's title) describe it, they do not name it. Orca
// speaks a labelled-by relation in the name's place.
inline QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
NamedRelations(const QWidget* widget, QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations)
{
    if (!widget->accessibleName().isEmpty())
        relations.removeIf([](const auto& relation) { return relation.second & QAccessible::Label; });
    return relations;
}

} // namespace tonolad::ui

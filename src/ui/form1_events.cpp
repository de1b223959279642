// The window's own events. Not built yet.
#include <QCloseEvent>
#include <QShowEvent>

#include "ui/form1.h"

namespace tonolad::ui {

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

} // namespace tonolad::ui

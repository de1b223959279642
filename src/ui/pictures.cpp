#include "ui/pictures.h"

#include <QDir>

#include "ui/controls.h"

namespace tonolad::ui {

QImage RunTimePicture(const QString& fileName)
{
    QImage picture(QDir::current().absoluteFilePath(fileName));
    if (picture.isNull()) {
        // A missing or unreadable file must not leave the button showing one
        // state while the program is in the other.
        picture = QImage(QStringLiteral(":/pictures/") + fileName);
    }
    return picture;
}

void LoadRunTimeGlyph(SpeedButton* button, const QString& fileName)
{
    const QImage picture = RunTimePicture(fileName);
    if (!picture.isNull())
        button->setGlyph(picture);
}

} // namespace tonolad::ui

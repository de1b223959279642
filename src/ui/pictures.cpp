#include "ui/pictures.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>

#include "ui/controls.h"
#include "ui/data_folder.h"

namespace tonolad::ui {

namespace {

// The picture LoadRunTimeGlyph gives, or none.
QImage RunTimePicture(const QString& fileName)
{
    const QString candidates[] = {QDir::current().absoluteFilePath(fileName),
                                  InstalledDataFile(QStringLiteral("pictures/") + fileName),
                                  // A missing or unreadable file must not leave the
                                  // button showing one state while the program is in the other.
                                  QStringLiteral(":/pictures/") + fileName};
    for (const QString& path : candidates) {
        QImage picture(path);
        // A null image means either an absent file or one Qt cannot decode, so both lead on to the
        // next place.
        if (!picture.isNull()) {
            qCInfo(lcFiles).noquote() << "picture:" << path;
            return picture;
        }
    }
    return {};
}

} // namespace

void LoadRunTimeGlyph(SpeedButton* button, const QString& fileName)
{
    const QImage picture = RunTimePicture(fileName);
    if (!picture.isNull())
        button->setGlyph(picture);
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Each PNG found goes into the one icon, from which Qt picks by size.
    for (QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.png")}); it.hasNext();)
        icon.addFile(it.next());
    return icon;
}

} // namespace tonolad::ui

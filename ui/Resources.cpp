/*
 * Loads the window's bitmaps and icons by number from the Qt resource paths under :/bitmaps and
 * :/icons, and keeps its one known string in code.
 */
#include "ui/Resources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

QImage LoadBitmapResource(int number, const QString& languageSuffix)
{
    if (!languageSuffix.isEmpty()) {
        // A language's own picture lies in a subfolder named by the suffix; when none is found,
        // the common picture is used.
        const QImage own(QStringLiteral(":/bitmaps/%1/%2.bmp").arg(languageSuffix).arg(number));
        if (!own.isNull()) return own;
    }
    return QImage(QStringLiteral(":/bitmaps/%1.bmp").arg(number));
}

QIcon LoadIconResource(int number)
{
    QIcon icon;
    QImageReader reader(QStringLiteral(":/icons/%1.ico").arg(number));
    // Each image held in the .ico file becomes one size of the icon, stopping at the first that
    // fails to read.
    do {
        const QImage image = reader.read();
        if (image.isNull()) break;
        icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    return icon;
}

QString LoadStringResource(int number)
{
    switch (number) {
    case 101:
        return QStringLiteral("&About Brelvon...");
    default:
        return {};
    }
}

QString ApplicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

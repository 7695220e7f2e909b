/*
 * Renders a widget into bytes in memory and only then hands them to ReplaceFileContents, so
 * encoding is over before the target file is touched. The encoder comes in as a function pointer,
 * which lets both formats share one path for saving and for reporting failures.
 */
#include "ui/picture_export.h"

#include "core/error.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

QByteArray EncodePng(QWidget* picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture->grab().save(&buffer, "PNG");
    return bytes;
}

QByteArray EncodeSvg(QWidget* picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(picture->size());
    // Sized for a screen of 96 dots per inch, where it shows pixel for pixel.
    generator.setResolution(96);
    generator.setViewBox(QRect(QPoint(0, 0), picture->size()));
    generator.setTitle(QStringLiteral("platefield"));
    QPainter painter(&generator);
    picture->render(&painter);
    // The generator completes the document in the buffer only when painting ends, so this must
    // precede the return.
    painter.end();
    return bytes;
}

void SavePictureFile(const QString& path, QWidget* picture, QByteArray (*encode)(QWidget*)) {
    const QByteArray bytes = encode(picture);
    if (const auto failure = ReplaceFileContents(path, bytes))
        Fail(FileErrorMessage(failure->posixError, path));
}

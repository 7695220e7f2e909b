#pragma once

// The plot window's picture as a file: PNG pixel for pixel, or SVG sized
// for a screen of 96 dots per inch; written safely, a failure told in the
// file messages' words.

#include <QByteArray>

class QString;
class QWidget;

QByteArray EncodePng(QWidget* picture);
QByteArray EncodeSvg(QWidget* picture);

// Encodes the picture and replaces the file's contents with it; throws
// AppError with the file message of a failure.
void SavePictureFile(const QString& path, QWidget* picture, QByteArray (*encode)(QWidget*));

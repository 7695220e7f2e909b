#pragma once

// Code page 1251 at the program's edges. All 256 byte values map one-to-one
// to characters and back, so any bytes loaded from a file are saved unchanged.

#include <QByteArray>
#include <QString>

QString FromCp1251(const QByteArray& bytes);
QByteArray ToCp1251(const QString& text);

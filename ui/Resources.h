#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The window's resources are asked for by their numbers: bitmaps 133-171, icon 136, string 101.

// The bitmap as stored (24 bits per pixel); a null image when there is no bitmap of that number.
// With a language suffix ("zh_CN", LanguageSuffix) the language's own picture of that number,
// where it has one (a caption drawn into the picture), else the common one.
QImage LoadBitmapResource(int number, const QString& languageSuffix = QString());

// Every size that the icon resource holds.
QIcon LoadIconResource(int number);

// Empty when the string table has no text of that number.
QString LoadStringResource(int number);

// The caption of every message box: the executable's file name without its extension.
QString ApplicationTitle();

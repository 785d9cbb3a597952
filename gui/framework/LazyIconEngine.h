#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace Gui {

// An icon of an image file; a PNG file is read when the icon is first drawn or measured.
QIcon MakeFileIcon(const QString& file);
// The first image of a file, null when there is none; a PNG file is read without asking the image
// plugins.
QImage ReadImageFile(const QString& file);

} // namespace Gui

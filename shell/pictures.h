// The program's pictures, drawn as SVG in resources/pictures and compiled in.
#pragma once

#include <QIcon>
#include <QString>

namespace pelmark {

/// The picture `name` ("folder32", "save48", ...), crisp at any size.
QIcon Picture(const QString& name);

/// The picture `name`, shown as `disabledName` while its control is disabled.
QIcon PictureWithDisabled(const QString& name, const QString& disabledName);

/// The program icon.
QIcon ProgramIcon();

}  // namespace pelmark

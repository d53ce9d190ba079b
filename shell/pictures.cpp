#include "shell/pictures.h"

// The pictures live in a static library; their registration must be pulled in by hand.
static void RegisterPictures() { Q_INIT_RESOURCE(pelmark); }

namespace pelmark {
namespace {

QString PicturePath(const QString& name) {
    static const bool registered = (RegisterPictures(), true);
    (void)registered;
    return QStringLiteral(":/pictures/") + name + QStringLiteral(".svg");
}

}  // namespace

QIcon Picture(const QString& name) { return QIcon(PicturePath(name)); }

QIcon PictureWithDisabled(const QString& name, const QString& disabledName) {
    QIcon icon;
    icon.addFile(PicturePath(name), QSize(), QIcon::Normal);
    icon.addFile(PicturePath(name), QSize(), QIcon::Active);
    icon.addFile(PicturePath(disabledName), QSize(), QIcon::Disabled);
    return icon;
}

QIcon ProgramIcon() { return Picture(QStringLiteral("pelmark")); }

}  // namespace pelmark

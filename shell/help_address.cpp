#include "shell/help_address.h"

#include "platform/ascii.h"

namespace pelmark {

QString HelpAddress(const QString& host, const QString& product) {
    QString name = product;
    for (QChar& c : name) c = c == u' ' ? QChar(u'-') : QChar(AsciiLower(c.unicode()));
    return QStringLiteral("http://") + host + QStringLiteral("/help/") + name + QChar(u'/');
}

}  // namespace pelmark

#include "shell/help_address.h"

namespace pelmark {

QString HelpAddress(const QString& host, const QString& product) {
    QString name = product;
    for (QChar& c : name) {
        const char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z') {
            c = QChar(char16_t(unit - u'A' + u'a'));
        } else if (unit == u' ') {
            c = QChar(u'-');
        }
    }
    return QStringLiteral("http://") + host + QStringLiteral("/help/") + name + QChar(u'/');
}

}  // namespace pelmark

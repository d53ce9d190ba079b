// The address of the online help page for a product name.
#pragma once

#include <QString>

namespace pelmark {

/// "http://" + host + "/help/" + the product with A..Z lowered (nothing else) and spaces
/// turned into "-", + "/".
QString HelpAddress(const QString& host, const QString& product);

}  // namespace pelmark

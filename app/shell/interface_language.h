// The language of the client's texts: Chinese as written in the code, or
// English from the built-in translation, for an English locale or when the
// user asks for it whatever the locale.
#pragma once

#include <QString>

class QTranslator;

// `chosen` is "zh", "en" or empty (the locale decides); the translations
// are read from `folder`. True when `translation` was loaded and so should
// be installed.
bool load_interface_language(QTranslator* translation, const QString& chosen,
                             const QString& folder = QStringLiteral(":/i18n"));

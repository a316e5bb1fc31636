/*
 * Loads the translation files for the interface and for Qt's own texts; false means there is
 * nothing to install.
 */
#include "shell/interface_language.h"

#include <QLocale>
#include <QTranslator>

bool load_interface_language(QTranslator* translation, const QString& chosen,
                             const QString& folder) {
    if (chosen == QLatin1String("zh")) {
        return false; // the texts as written
    }
    if (chosen == QLatin1String("en")) {
        return translation->load(QStringLiteral("pellio_en"), folder);
    }
    // For en_US this tries pellio_en_US, then shorter names such as pellio_en.
    return translation->load(QLocale(), QStringLiteral("pellio"), QStringLiteral("_"), folder);
}

bool load_qt_language(QTranslator* translation, bool english, const QString& folder) {
    return !english && translation->load(QStringLiteral("qtbase_zh_CN"), folder);
}

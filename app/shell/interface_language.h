// The language of the client's texts: Chinese as written in the code, or
// English from the built-in translation, for an English locale or when the
// user asks for it whatever the locale.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QTranslator;

// `chosen` is "zh", "en" or empty (the locale decides); the translations
// are read from `folder`. True when `translation` was loaded and so should
// be installed.
bool load_interface_language(QTranslator* translation, const QString& chosen,
                             const QString& folder = QStringLiteral(":/i18n"));

// Qt's own texts (the buttons of question boxes, a field's context menu) in
// the interface's language: Chinese from Qt's translations in `folder`
// unless the interface is `english`, whose texts Qt has built in. True when
// `translation` was loaded and so should be installed.
bool load_qt_language(QTranslator* translation, bool english,
                      const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

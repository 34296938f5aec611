#include "hosts/qt/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pomurino {

bool InstallQtJapanese(QTranslator& translator) {
  // Qt's own words beside the catalogue's (the kinds of files in the file
  // dialog, dates) follow the default locale, not the user's environment.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  if (!translator.load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

}  // namespace pomurino

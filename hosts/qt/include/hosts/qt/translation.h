// Qt's own texts (the file dialog's labels and questions, edit menus) in
// Japanese, as the program speaks Japanese whatever the user's locale is.
#pragma once

class QTranslator;

namespace pomurino {

// Makes Japanese Qt's default locale, loads Qt's Japanese catalogue into
// `translator` and installs it on the application; false when the catalogue
// is missing, and Qt's own labels stay English.
// The translator must outlive every dialog.
bool InstallQtJapanese(QTranslator& translator);

}  // namespace pomurino

#pragma once
// Qt's own texts (file dialogs, standard buttons) in the program's language.
#include <string>

// The language code of a language name of Languages.ini ("Polski" "pl",
// "English" "en"); empty for a name not known.
std::string QtLanguageCode(const std::string& languageName);

// Loads Qt's translations for the language into the application, in place
// of any loaded before; false when Qt has none for it (Qt's texts then stay
// English). The folder is Qt's own translations folder unless
// DORVIK_QT_TRANSLATIONS names another.
bool InstallQtTranslations(const std::string& languageName);

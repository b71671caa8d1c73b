/*
 * Maps a language name to a two-letter code and installs Qt's own translation file for that code,
 * replacing any translation installed earlier. The translator's parent is the application object,
 * so the QPointer kept by Installed() becomes null if the application destroys it. Installation
 * needs an existing application object.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdlib>

namespace {

struct TLanguageCode {
    const char* name;
    const char* code;
};

// Names as a language file is called, in the language itself and in English.
const TLanguageCode kCodes[] = {
    {"Polski", "pl"},     {"Polish", "pl"},     {"English", "en"},    {"Deutsch", "de"},
    {"German", "de"},     {"Français", "fr"},   {"French", "fr"},     {"Español", "es"},
    {"Spanish", "es"},    {"Italiano", "it"},   {"Italian", "it"},    {"Čeština", "cs"},
    {"Czech", "cs"},      {"Slovenčina", "sk"}, {"Slovak", "sk"},     {"Magyar", "hu"},
    {"Hungarian", "hu"},  {"Русский", "ru"},    {"Russian", "ru"},    {"Українська", "uk"},
    {"Ukrainian", "uk"},  {"Lietuvių", "lt"},   {"Lithuanian", "lt"}, {"Nederlands", "nl"},
    {"Dutch", "nl"},      {"Português", "pt"},  {"Portuguese", "pt"},
};

// Owned by the application object.
QPointer<QTranslator>& Installed()
{
    static QPointer<QTranslator> translator;
    return translator;
}

QString TranslationsFolder()
{
    // An empty variable is treated as unset, and the library's default folder is used.
    const char* folder = std::getenv("DORVIK_QT_TRANSLATIONS");
    if (folder && *folder)
        return QString::fromLocal8Bit(folder);
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

} // namespace

std::string QtLanguageCode(const std::string& languageName)
{
    // Matching ignores case and surrounding blanks: " deutsch " gives "de", and an unknown name
    // gives "".
    const QString name = QString::fromStdString(languageName).trimmed();
    for (const TLanguageCode& c : kCodes)
        if (name.compare(QString::fromUtf8(c.name), Qt::CaseInsensitive) == 0)
            return c.code;
    return {};
}

bool InstallQtTranslations(const std::string& languageName)
{
    QPointer<QTranslator>& installed = Installed();
    delete installed.data();  // removes itself from the application
    const std::string code = QtLanguageCode(languageName);
    QCoreApplication* app = QCoreApplication::instance();
    // The earlier translator is already gone at this point, so a failed call leaves no Qt
    // translation installed.
    if (code.empty() || !app)
        return false;
    auto* translator = new QTranslator(app);
    // Example: "Polski" loads "qt_pl" from the folder; a missing file discards the new translator.
    if (!translator->load(QStringLiteral("qt_") + QString::fromStdString(code), TranslationsFolder())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

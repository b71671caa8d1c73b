#pragma once
// The one global translator and the message lookup every text goes through.
#include "foundation/Lang.h"
#include <string>

extern TLanguage* GlobalLanguage;
void NvLangStartup();
void NvLangShutdown();

// The language file's text for key, else defaultText; an empty result
// gives key without a leading "msg".
std::string GetTranslatedMessage(const std::string& key, const std::string& defaultText);

// "Nie można odczytać pliku %s" / "Nie można zapisać pliku %s" for a path,
// in the current language.
std::string CannotReadFileText(const std::string& path);
std::string CannotWriteFileText(const std::string& path);
// A file that another program changed while it was rewritten: left as it
// is, the result kept beside it.
std::string FileChangedMeanwhileText(const std::string& path, const std::string& kept);

// Fills "%s" and "%d" in order from args (our own substitution; messages
// are never passed to printf). "%%" gives "%".
std::string FormatMessageText(const std::string& format, const std::vector<std::string>& args);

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

// Fills "%s" and "%d" in order from args (our own substitution; messages
// are never passed to printf). "%%" gives "%".
std::string FormatMessageText(const std::string& format, const std::vector<std::string>& args);

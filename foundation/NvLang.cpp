/*
 * Owns the single global TLanguage, which NvLangStartup creates once and NvLangShutdown deletes.
 * GetTranslatedMessage looks texts up in it, and the builders below pass a translated format with
 * their paths to FormatMessageText.
 */
#include "foundation/NvLang.h"

TLanguage* GlobalLanguage = nullptr;

void NvLangStartup()
{
    // A second start-up keeps the existing translator.
    if (GlobalLanguage)
        return;
    GlobalLanguage = new TLanguage();
    GlobalLanguage->UseProperties = false;
    GlobalLanguage->CreateEmptyMessagesKeys = false;
    GlobalLanguage->SetSeparator(";");
}

void NvLangShutdown()
{
    delete GlobalLanguage;
    GlobalLanguage = nullptr;
}

std::string GetTranslatedMessage(const std::string& key, const std::string& defaultText)
{
    std::string text;
    if (GlobalLanguage) {
        text = GlobalLanguage->TranslateUserMessage2(key, defaultText);
    } else {
        // Before start-up: the same result as without a language file.
        TLanguage none;
        text = none.TranslateUserMessage2(key, defaultText);
    }
    if (text.empty())
        text = key.rfind("msg", 0) == 0 ? key.substr(3) : key;
    return text;
}

std::string FormatMessageText(const std::string& format, const std::vector<std::string>& args)
{
    std::string out;
    out.reserve(format.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A '%' as the last character, or before any character other than '%', 's' or 'd', is
        // copied literally.
        if (c == '%' && i + 1 < format.size()) {
            char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Arguments are used in order, and a placeholder past the end of args adds nothing but
            // still consumes a slot. For example, "%s of %d%%" with {"a"} gives "a of %".
            if (k == 's' || k == 'd') {
                if (next < args.size())
                    out += args[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string CannotReadFileText(const std::string& path)
{
    return FormatMessageText(GetTranslatedMessage("msgCannotReadFile", "Nie można odczytać pliku %s"), {path});
}

std::string CannotWriteFileText(const std::string& path)
{
    return FormatMessageText(GetTranslatedMessage("msgCannotWriteFile", "Nie można zapisać pliku %s"), {path});
}

std::string FileChangedMeanwhileText(const std::string& path, const std::string& kept)
{
    return FormatMessageText(GetTranslatedMessage("msgFileChangedMeanwhile",
                                                  "Plik %s został zmieniony przez inny program w trakcie "
                                                  "transformacji i pozostał bez zmian; wynik zapisano w pliku %s"),
                             {path, kept});
}

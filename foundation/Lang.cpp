/*
 * Looks up user messages in the "Messages" section of the language file through TIniFile, falling
 * back to the caller's text. Translate loads the key names of "Translations" and hands the object
 * to a process-wide applier. ReadMessage returns a sentinel for a missing key, so a missing key
 * and an empty stored value can be told apart. Only a missing key may be written back, and only
 * when CreateEmptyMessagesKeys is set.
 */
#include "foundation/Lang.h"

#include "foundation/Funkcje.h"
#include "foundation/IniFile.h"

#include <sys/stat.h>

namespace {

const char* const kMissingKey = "!@#@!@#@";

TTranslationApplier& Applier()
{
    // A function-local static, so the applier exists before its first use from any caller.
    static TTranslationApplier applier;
    return applier;
}

bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The stored text for key, or the sentinel when the key is missing.
std::string ReadMessage(const std::string& file, const std::string& key)
{
    if (file.empty())
        return kMissingKey;
    return TIniFile(file).ReadString("Messages", key, kMissingKey);
}

void WriteMissingKey(const std::string& file, const std::string& key, const std::string& value)
{
    // Only an existing regular file is written, so a lookup never creates a language file.
    if (!FileExists(file))
        return;
    try {
        TIniFile(file).WriteString("Messages", key, value);
    } catch (...) {
        // A language file that cannot be written keeps its keys.
    }
}

} // namespace

TLanguage::TLanguage() = default;

void TLanguage::SetSeparator(const std::string& separator)
{
    // Empty or blank text falls back to a comma.
    separator_ = IsBlank(separator) ? std::string(",") : separator;
}

void TLanguage::Translate()
{
    // With UseProperties set, properties_ is kept as the caller filled it. Otherwise it is
    // replaced by the key names of "Translations".
    if (!UseProperties)
        properties_ = iniFile_.empty() ? std::vector<std::string>()
                                       : TIniFile(iniFile_).ReadSection("Translations");
    if (Applier())
        Applier()(*this);
}

std::string TLanguage::TranslateUserMessage2(const std::string& key, const std::string& defaultText)
{
    std::string text = ReadMessage(iniFile_, key);
    if (text == kMissingKey) {
        text = defaultText;
        if (CreateEmptyMessagesKeys)
            WriteMissingKey(iniFile_, key, defaultText);
    }
    if (text.empty())
        text = defaultText;
    // The escapes "#13" and "#10" become CR and LF, so a one-line INI value can carry line breaks.
    ReplaceAll(text, "#13", "\r");
    ReplaceAll(text, "#10", "\n");
    return text;
}

std::string TLanguage::TranslateUserMessage(const std::string& message)
{
    std::string text = ReadMessage(iniFile_, message);
    if (text == kMissingKey) {
        text = message;
        if (CreateEmptyMessagesKeys)
            WriteMissingKey(iniFile_, message, std::string());
    }
    if (text.empty())
        text = message;
    return text;
}

void TLanguage::SetApplier(TTranslationApplier applier)
{
    Applier() = std::move(applier);
}

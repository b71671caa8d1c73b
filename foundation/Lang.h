#pragma once
// TLanguage: a language file's "Messages" lookups (here, free of Qt) and
// its "Translations" applied to the live forms (foundation/gui, through
// the applier set below).
#include <functional>
#include <string>
#include <vector>

class TLanguage;
// Walks the live forms and sets each property; installed by the GUI side.
using TTranslationApplier = std::function<void(TLanguage&)>;

class TLanguage {
public:
    TLanguage();

    const std::string& LanguageFile() const { return iniFile_; }
    void SetLanguageFile(const std::string& path) { iniFile_ = path; }
    std::vector<std::string>& Properties() { return properties_; }
    const std::string& Separator() const { return separator_; }
    void SetSeparator(const std::string& separator);
    bool UseProperties = false;
    bool CreateEmptyMessagesKeys = false;

    // Applies the "Translations" section to every open form; does nothing
    // when no applier is installed.
    void Translate();
    std::string TranslateUserMessage2(const std::string& key, const std::string& defaultText);
    std::string TranslateUserMessage(const std::string& message);

    static void SetApplier(TTranslationApplier applier);

private:
    std::string iniFile_;
    std::vector<std::string> properties_;
    std::string separator_ = ",";
};

// Language files: any file gives a text for every message, and a missing
// key recorded in the file reads back as its default.
#include "fuzz/FuzzScratch.h"

#include "foundation/IniFile.h"
#include "foundation/Lang.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::Path("fuzz.lng");
    fuzz::Spit(path, std::string_view(reinterpret_cast<const char*>(data), size));
    TLanguage lang;
    lang.SetLanguageFile(path);
    lang.Translate();
    const TIniFile ini(path);
    for (const std::string& key : ini.ReadSection("Messages")) {
        const std::string text = lang.TranslateUserMessage2(key, "default");
        fuzz::Check(!text.empty(), "a message came out empty");
        fuzz::Check(text.find("#13") == std::string::npos && text.find("#10") == std::string::npos,
                    "a line-break code was left in a message");
        // Without a text the message is its own key.
        fuzz::Check(!lang.TranslateUserMessage(key).empty() || key.empty(), "a message came out empty");
    }
    const std::string missing = "fuzzNoSuchKey";
    if (!ini.ValueExists("Messages", missing)) {
        fuzz::Check(lang.TranslateUserMessage2(missing, "Brak#13#10klucza") == "Brak\r\nklucza",
                    "a missing key did not give its default");
        lang.CreateEmptyMessagesKeys = true;
        fuzz::Check(lang.TranslateUserMessage2(missing, "Brak klucza") == "Brak klucza",
                    "a missing key did not give its default");
        fuzz::Check(TIniFile(path).ReadString("Messages", missing, "?") == "Brak klucza",
                    "the missing key was not recorded");
    }
    return 0;
}

// What the user reads of the CAD link comes through the translator: the
// detection window in the chosen language, and an error of the link as a
// message of the language file with its technical detail after it.
#include "cadlink/link/CadErrorText.h"
#include "foundation/Errors.h"
#include "foundation/NvLang.h"
#include "foundation/gui/LangForms.h"
#include "platform/Automation.h"
#include "tests/cadlink/CadhostLink.h"

#include <QPushButton>

#include <filesystem>

namespace {

// The English language file is found under resources, three folders above the test data folder.
const std::string kEnglishFile =
    (std::filesystem::path(DORVIK_TEST_DATA).parent_path().parent_path().parent_path() / "resources/English.lng")
        .string();

class LinkTexts : public CadhostLinkTest {
protected:
    void SetUp() override
    {
        // The language module starts after the base set-up and shuts down before the base
        // tear-down, so the two calls mirror each other around every test.
        CadhostLinkTest::SetUp();
        NvLangStartup();
        InstallFormTranslator();  // as the program's start-up does
    }
    void TearDown() override
    {
        NvLangShutdown();
        CadhostLinkTest::TearDown();
    }
};

TEST_F(LinkTexts, DetectionWindowInTheChosenLanguage)
{
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Polski");
        // An empty language file name gives the Polish texts, as the expectations below show.
        GlobalLanguage->SetLanguageFile(english ? kEnglishFile : "");
        QString button;
        // Every modal dialog shown during detection goes through this answer. Only the detection
        // window is read and closed, and each dialog is answered with Cancel.
        modalAnswer = [&](QDialog& d) {
            if (auto* f = qobject_cast<TVelmordetectFrm*>(&d)) {
                // The button is read from the shown form after the translator has had it, so its
                // text is in the language just chosen.
                button = f->findChild<QPushButton*>("BitBtn1")->text();
                f->CloseForm();
            }
            return int(mrCancel);
        };
        vmDetectPlatform();
        EXPECT_EQ(button.toStdString(), english ? "Stop, I will choose the CAD platform myself..."
                                                : "Przerwij, samodzielnie wybiorę platformę CAD...");
    }
}

TEST_F(LinkTexts, ErrorsReadAsMessagesWithTheDetailAfter)
{
    struct TCase {
        const char* what;
        std::int32_t code;  // 0: not an automation error
        const char* detail;
        const char* polish;
        const char* english;
    };
    const TCase cases[] = {
        {"the program ended", aeDisconnected, "The object's process has ended",
         "Program CAD zakończył działanie lub przestał odpowiadać\r(The object's process has ended)",
         "The CAD program has ended or stopped responding\r(The object's process has ended)"},
        {"a call the program refused", aeTypeMismatch, "Type mismatch: not an object",
         "Program CAD nie wykonał polecenia Dorvika\r(Type mismatch: not an object)",
         "The CAD program did not carry out Dorvik's request\r(Type mismatch: not an object)"},
        {"no such program", aeNotRunning, "No document is open",
         "Nie znaleziono uruchomionego programu CAD\r(No document is open)",
         "No running CAD program was found\r(No document is open)"},
        {"Dorvik's own error is the user's text", 0, "Nie można zapisać pliku", "Nie można zapisać pliku",
         "Nie można zapisać pliku"},
    };
    for (const bool english : {false, true}) {
        GlobalLanguage->SetLanguageFile(english ? kEnglishFile : "");
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (english ? ", English" : ", Polski"));
            // An automation error becomes the language file's message for its code, then "\r" and
            // the technical detail in parentheses. The program's own error comes out as its text
            // alone, unchanged in either language.
            const std::string text = c.code ? vmErrorText(EAutoError(c.code, c.detail))
                                            : vmErrorText(EDorvikError(c.detail));
            EXPECT_EQ(text, english ? c.english : c.polish);
        }
    }
}

} // namespace

/*
 * Maps buttons and message types to fixed pairs of English and Polish texts, choosing between them
 * by a file-level flag. SetPolishDialogCaptions turns the flag on, and nothing here turns it off.
 * Texts are UTF-8 literals converted to QString on each call.
 */
#include "foundation/gui/DlgResources.h"

namespace {

bool polish = false;

struct TDlgText {
    const char* standard;
    const char* polishText;
};

// The entries have static storage, so the returned pointers stay valid. A combined or unknown flag
// gives nullptr, which DlgButtonText turns into an empty string.
const TDlgText* ButtonEntry(TMsgDlgBtn button)
{
    static const TDlgText yes{"&Yes", "&Tak"}, no{"&No", "&Nie"}, ok{"OK", "&OK"},
        cancel{"Cancel", "&Anuluj"}, abort{"&Abort", "Pr&zerwij"}, retry{"&Retry", "Powtó&rz"},
        ignore{"&Ignore", "&Ignoruj"}, all{"&All", "&Wszystko"},
        noToAll{"N&o to All", "N&ie wszyst."}, yesToAll{"Yes to &All", "&Tak wszyst."},
        help{"&Help", "&Pomoc"};
    switch (button) {
    case mbYes: return &yes;
    case mbNo: return &no;
    case mbOK: return &ok;
    case mbCancel: return &cancel;
    case mbAbort: return &abort;
    case mbRetry: return &retry;
    case mbIgnore: return &ignore;
    case mbAll: return &all;
    case mbNoToAll: return &noToAll;
    case mbYesToAll: return &yesToAll;
    case mbHelp: return &help;
    }
    return nullptr;
}

QString Pick(const TDlgText& t)
{
    return QString::fromUtf8(polish ? t.polishText : t.standard);
}

} // namespace

void SetPolishDialogCaptions()
{
    polish = true;
}

QString DlgButtonText(TMsgDlgBtn button)
{
    const TDlgText* t = ButtonEntry(button);
    return t ? Pick(*t) : QString();
}

// mtCustom gives an empty string, which MessageDlg replaces with ApplicationTitle().
QString DlgCaptionText(TMsgDlgType type)
{
    static const TDlgText warning{"Warning", "Ostrzeżenie"}, error{"Error", "Błąd"},
        information{"Information", "Informacja"}, confirm{"Confirm", "Pytanie"};
    switch (type) {
    case mtWarning: return Pick(warning);
    case mtError: return Pick(error);
    case mtInformation: return Pick(information);
    case mtConfirmation: return Pick(confirm);
    case mtCustom: break;
    }
    return QString();
}

QString DlgNoHelpText()
{
    return Pick({"No help available", "Pomoc niedostępna"});
}

QString DlgHelpCaption()
{
    return Pick({"Help", "Pomoc"});
}

/*
 * Turns an exception from the CAD link into the text the user reads. An EDorvikError passes
 * through unchanged; any other exception gets a translated lead chosen by its automation code,
 * followed by its own text.
 */
#include "cadlink/link/CadErrorText.h"

#include "foundation/Errors.h"
#include "foundation/NvLang.h"
#include "platform/Automation.h"

std::string vmErrorText(const std::exception& Error)
{
    if (dynamic_cast<const EDorvikError*>(&Error))
        return Error.what();
    std::string lead;
    const auto* automation = dynamic_cast<const EAutoError*>(&Error);
    // Exceptions that are not EAutoError are switched on 0 instead of being skipped, so they still
    // get a lead.
    switch (automation ? automation->Code() : 0) {
    case aeDisconnected:
        lead = GetTranslatedMessage("msgCadProgramEnded", "Program CAD zakończył działanie lub przestał odpowiadać");
        break;
    case aeNotRunning:
    // A class that is not registered also reads as not found; vmCreateOleObjectGuarded raises this
    // code when the user declines a retry.
    case aeClassNotRegistered:
        lead = GetTranslatedMessage("msgCadProgramNotFound", "Nie znaleziono uruchomionego programu CAD");
        break;
    case aeTimeout:
    case aeCallRejected:
        lead = GetTranslatedMessage("msgCadProgramBusy", "Program CAD nie odpowiedział w wyznaczonym czasie");
        break;
    default:
        lead = GetTranslatedMessage("msgCadCallFailed", "Program CAD nie wykonał polecenia Dorvika");
        break;
    }
    const std::string detail = Error.what();
    // A lead L and a what() of "x" give "L\r(x)"; an empty what() leaves the lead alone.
    return detail.empty() ? lead : lead + "\r(" + detail + ")";
}

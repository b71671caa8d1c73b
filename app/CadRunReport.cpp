/*
 * Builds the end-of-run texts from translated messages, joining their lines with "\r".
 */
#include "app/CadRunReport.h"

#include "foundation/NvLang.h"

std::string CadRunCutText(int changed)
{
    // A negative count means the route gave none, so the message without a number is used; a count
    // of 0 or more is inserted for %s.
    const std::string partly =
        changed >= 0 ? FormatMessageText(GetTranslatedMessage("msgDrawingPartlyTransformedEntities",
                                                              "Rysunek jest przetransformowany tylko częściowo "
                                                              "(zmienione obiekty: %s)."),
                                         {std::to_string(changed)})
                     : GetTranslatedMessage("msgDrawingPartlyTransformedOnly",
                                            "Rysunek jest przetransformowany tylko częściowo.");
    // Produces three lines: that the run was interrupted, how far the drawing got, and that
    // rerunning the same transformation finishes it.
    return GetTranslatedMessage("msgTransformationInterrupted", "Przerwano transformację") + "\r" + partly + "\r" +
           GetTranslatedMessage("msgRunAgainToFinish",
                                "Uruchom ponownie tę samą transformację, aby dokończyć transformację rysunku.");
}

std::string CadListNotTransformedText(const std::vector<std::string>& failures, int total)
{
    // With 2 failures out of 5 drawings, the first line reads 2 of 5, followed by each failure
    // text on its own line.
    std::string text =
        FormatMessageText(GetTranslatedMessage("msgFilesNotTransformed", "Nie przetransformowano plików: %s z %s"),
                          {std::to_string(failures.size()), std::to_string(total)});
    for (const std::string& f : failures)
        text += "\r" + f;
    return text;
}

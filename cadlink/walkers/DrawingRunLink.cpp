// The drawing run's record in the link's active drawing.
#include "cadlink/link/CadLinkState.h"
#include "cadlink/walkers/DrawingRun.h"

namespace {

TAutoObjectPtr Dictionaries()
{
    return vmState.Document.AsObject()->Get("Dictionaries").AsObject();
}

} // namespace

bool vmReadDrawingRun(TDrawingRun& Run)
{
    TAutoObjectPtr dictionaries;
    try {
        dictionaries = Dictionaries();
    } catch (const std::exception& e) {
        // Only a failure to reach the dictionaries becomes EDrawingRunUnreadable; errors from
        // ReadDrawingRun itself pass on as raised.
        throw EDrawingRunUnreadable(DrawingRunUnreadableText(e.what()));
    }
    return ReadDrawingRun(*dictionaries, Run);
}

void vmWriteDrawingRun(const TDrawingRun& Run)
{
    WriteDrawingRun(*Dictionaries(), Run);
}

void vmRemoveDrawingRun()
{
    try {
        // A std::exception from reaching the dictionaries or from RemoveDrawingRun is swallowed,
        // so a record that cannot be removed ends the call quietly.
        RemoveDrawingRun(*Dictionaries());
    } catch (const std::exception&) {
    }
}

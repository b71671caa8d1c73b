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
    try {
        return ReadDrawingRun(*Dictionaries(), Run);
    } catch (const std::exception&) {
        return false;
    }
}

void vmWriteDrawingRun(const TDrawingRun& Run)
{
    WriteDrawingRun(*Dictionaries(), Run);
}

void vmRemoveDrawingRun()
{
    try {
        RemoveDrawingRun(*Dictionaries());
    } catch (const std::exception&) {
    }
}

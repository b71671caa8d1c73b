/*
 * Converts between CAD elements and their handle texts, and between MicroStation file positions
 * and handles. Each routine checks vmState first: MicroStation V8 goes through TMstnApplication
 * and a model reference, and the AutoCAD family goes through the active document's HandleToObject
 * or the element's Handle property. Without OLE Automation no lookup is made, and file positions
 * stand in for handles. Every CAD error is caught inside, so the outputs keep the value set before
 * the try.
 */
#include "cadlink/service/CadElementIdentity.h"

#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadText.h"

#include <charconv>

namespace {

bool ObjectModel()
{
    return vmState.UseOle;
}

// False for MicroStation V7 and whenever OLE Automation is off; the file-position routines below
// then treat a handle as the decimal text of the position.
bool MicroStationByObjects()
{
    return vmState.Platform != cpMicroStation7 && vmState.UseOle;
}

bool AutoCadFamily()
{
    return vmState.Platform == cpAutoCad || vmState.Platform == cpIntelliCad;
}

// The whole text must be a decimal integer: "0" gives 0, while "", " 5", "5x" or a value out of
// range raise EAutoError, which vmElementByHandleInModel catches, leaving Element at 1.
std::int64_t ModelRefValue(const std::string& text)
{
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [p, ec] = std::from_chars(first, last, value);
    if (text.empty() || ec != std::errc() || p != last)
        throw EAutoError(aeTypeMismatch, "model reference expected");
    return value;
}

} // namespace

void vmElementByHandleInModel(const TVariant& Handle, const std::string& ModelRef, TVariant& Element)
{
    // Set before the try so that a failure at ElementIdFromText, Model or the lookup still leaves
    // a defined value.
    Element = TVariant(std::int32_t(1));
    if (!ObjectModel())
        return;
    try {
        if (vmState.Platform == cpMicroStation8) {
            TMstnApplication app = TMstnApplication::FromLink();
            const std::int64_t id = app.ElementIdFromText(Handle.AsString());
            TAutoObjectPtr model = app.Model(ModelRefValue(ModelRef));
            Element = TVariant(MstnElementById(*model, id));
        } else if (AutoCadFamily()) {
            Element = vmState.Document.AsObject()->Call("HandleToObject", {Handle});
        }
    } catch (const std::exception&) {
    }
}

void vmElementByHandle(const TVariant& Handle, TVariant& Element)
{
    // The text "0" passes ModelRefValue and selects the active model.
    vmElementByHandleInModel(Handle, "0", Element);
}

void vmElementHandle(const TVariant& Element, std::string& Handle)
{
    Handle.clear();
    if (!ObjectModel())
        return;
    try {
        if (vmState.Platform == cpMicroStation8) {
            TMstnApplication app = TMstnApplication::FromLink();
            Handle = app.ElementIdText(MstnElementId(*Element.AsObject()));
        } else if (AutoCadFamily()) {
            Handle = Element.AsObject()->Get("Handle").AsString();
        }
    } catch (const std::exception&) {
        Handle.clear();
    }
}

void vmElementHandleAtFilePos(std::int32_t FilePos, std::string& Handle, std::int64_t ModelRef)
{
    if (!MicroStationByObjects()) {
        // The handle is the position in decimal, e.g. 1234 gives "1234"; vmElementFilePos turns it
        // back.
        Handle = std::to_string(FilePos);
        return;
    }
    Handle.clear();
    try {
        TMstnApplication app = TMstnApplication::FromLink();
        TAutoObjectPtr model = app.Model(ModelRef);
        // Goes through vmElementHandle so the text is formed as for any element; that call may
        // leave Handle empty.
        vmElementHandle(TVariant(MstnElementAtFilePos(*model, FilePos)), Handle);
    } catch (const std::exception&) {
        Handle.clear();
    }
}

std::int32_t vmElementFilePos(const std::string& Handle)
{
    if (!MicroStationByObjects()) {
        int value = 0;
        // A handle that is not a number gives 0, the same answer as "cannot be told".
        return vmTryParseInt(Handle, value) ? value : 0;
    }
    try {
        TMstnApplication app = TMstnApplication::FromLink();
        // Always looks in model 0, the active model.
        TAutoObjectPtr element = MstnElementById(*app.Model(0), app.ElementIdFromText(Handle));
        return MstnElementFilePos(*element);
    } catch (const std::exception&) {
        return 0;
    }
}

/*
 * Turns CAD elements into handle texts. vmElementHandle asks the element itself: its Handle, or
 * its ID converted by DLongToString on MicroStation V8. vmElementHandleAtFilePos first fetches the
 * element by file position from a model. On V7 or without automation it returns the position as
 * decimal text.
 */
#include "cadlink/CadIdentity.h"

#include "cadlink/CadCall.h"

void vmActivateCadWindow() {}

void vmElementHandle(const TVariant& Element, std::string& Handle)
{
    Handle.clear();
    const TCadLinkState& s = vmState;
    if (!s.UseOle)
        return;
    try {
        // Platforms outside V8 and the AutoCAD family leave the handle empty.
        if (s.Platform == cpMicroStation8)
            Handle = vmCall(s.App, "DLongToString", {vmGet(Element, "ID")}).AsString();
        else if (vmIsAcadOrIcad(s.Platform))
            Handle = vmGet(Element, "Handle").AsString();
    } catch (const std::exception&) {
        Handle.clear();
    }
}

void vmElementHandleAtFilePos(int FilePos, std::string& Handle, std::int64_t ModelRef)
{
    const TCadLinkState& s = vmState;
    if (s.Platform == cpMicroStation7 || !s.UseOle) {
        // For example, FilePos 1234 on V7 gives "1234" without any call to the program.
        Handle = std::to_string(FilePos);
        return;
    }
    Handle.clear();
    try {
        // ModelRef 0 means the active model. Any other value is turned into a model reference
        // through the application.
        const TVariant model = ModelRef != 0
                                   ? vmCall(s.App, "MdlGetModelReferenceFromModelRefP", {TVariant(ModelRef)})
                                   : vmGet(s.App, "ActiveModelReference");
        vmElementHandle(vmCall(model, "GetElementByFilePosition", {TVariant(std::int32_t{FilePos})}), Handle);
    } catch (const std::exception&) {
        Handle.clear();
    }
}

#pragma once
// Element identity and the CAD program's main window: a handle text names
// an element (AutoCAD family: its Handle; MicroStation V8: the decimal text
// of its element ID; V7, or without OLE Automation: its file position).
#include "platform/Automation.h"

#include <cstdint>
#include <string>

// Brings the CAD program's main window to the front. The window layer of
// the platform is not there yet: nothing happens.
void vmActivateCadWindow();
// The element's handle text; empty on error or without OLE Automation.
void vmElementHandle(const TVariant& Element, std::string& Handle);
// The handle of the MicroStation element at FilePos in model ModelRef (0:
// the active model); FilePos as text on V7 or without OLE Automation.
void vmElementHandleAtFilePos(int FilePos, std::string& Handle, std::int64_t ModelRef);

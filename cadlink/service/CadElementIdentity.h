#pragma once
// Element identity: the element of a handle text, the handle text of an
// element, and MicroStation file positions. A handle is an AutoCAD-family
// `Handle` or the decimal text of a MicroStation V8 element ID; without
// OLE Automation (and in MicroStation V7) an element is its file position.
// A model reference of 0 is the active model. Errors of the CAD program
// leave the outputs as stated and never reach the caller.
#include "platform/Automation.h"

#include <cstdint>
#include <string>

// Element := 1 first; then the element when it is found.
void vmElementByHandleInModel(const TVariant& Handle, const std::string& ModelRef, TVariant& Element);
void vmElementByHandle(const TVariant& Handle, TVariant& Element);
// Handle := empty first.
void vmElementHandle(const TVariant& Element, std::string& Handle);
void vmElementHandleAtFilePos(std::int32_t FilePos, std::string& Handle, std::int64_t ModelRef);
// 0 when it cannot be told.
std::int32_t vmElementFilePos(const std::string& Handle);

#pragma once
// The export of an in-host library that the CAD-side server calls inside
// the CAD process (RunVmDllFunc, platform/VelmorServer.h):
//   HostApp       the CAD's application object, borrowed for the call
//                 (alive until the export returns; keep it only through a
//                 reference that does not own it);
//   HostVersion   the CAD link's variant code as a number (its integer
//                 part counts);
//   HostPlatform  the platform code (2, 12 or 21);
//   ParamFileName the parameter file's name, without folder, in the
//                 user's temporary folder (UTF-8).
// Returns VM_S_OK when the run reached its end, VM_E_UNEXPECTED when an
// exception escaped; nothing may leave the export as an exception.
//
// The library is loaded with dlopen from the program folder and stays
// loaded. It links no platform layer of its own: it uses the host's (the
// host exports its symbols), so its windows and calls share the host's
// session and are served by the host thread's loop while the export runs.
#include <cstdint>

class TAutoObject;

constexpr std::int32_t VM_S_OK = 0;
constexpr std::int32_t VM_E_UNEXPECTED = static_cast<std::int32_t>(0x8000FFFF);

extern "C" {
using TVmDllFunc = std::int32_t (*)(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                    const char* ParamFileName);
std::int32_t TransformActiveDesign(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                   const char* ParamFileName);
}

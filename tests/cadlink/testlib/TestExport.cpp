// An in-host library for the tests: its entry point writes the arguments it got
// (version, platform, parameter) to the parameter file's folder's
// "testexport.txt", so the test sees that the server's call reached it.
#include "platform/InHostExport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" std::int32_t TransformActiveDesign(TAutoObject* HostApp, double HostVersion, std::int32_t HostPlatform,
                                              const char* ParamFileName)
{
    const char* folder = std::getenv("DORVIK_TEMP_DIR");
    const std::string out = std::string(folder ? folder : "/tmp") + "/testexport.txt";
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (!f)
        return VM_E_UNEXPECTED;
    std::fprintf(f, "%g %d %s %d\n", HostVersion, static_cast<int>(HostPlatform), ParamFileName, HostApp != nullptr);
    std::fclose(f);
    return VM_S_OK;
}

// Point libraries that must not be trusted, each built as "sarnevobase.so"
// in a folder of its own:
//   POINTLIB_PLANTED       gives one point "PLANTED" and the filter "PLANTED|*.*"
//   POINTLIB_UNTERMINATED  fills the whole GetFormats buffer with 'x', no zero
#include <cstring>

extern "C" {
typedef void (*TCallback)(const char* nr, const char* code, double x, double y, double h);

__attribute__((visibility("default"))) void ImportTxtSetup(unsigned char, unsigned char, const char*, const char*) {}

__attribute__((visibility("default"))) void LoadGeoPntBase(TCallback callback, const char*)
{
#ifdef POINTLIB_PLANTED
    callback("PLANTED", "", 1, 2, 3);
#else
    (void)callback;
#endif
}

__attribute__((visibility("default"))) void GetFormats(char* buffer, int size)
{
#ifdef POINTLIB_PLANTED
    std::strncpy(buffer, "PLANTED|*.*", static_cast<size_t>(size));
#else
    std::memset(buffer, 'x', static_cast<size_t>(size));
#endif
}
}

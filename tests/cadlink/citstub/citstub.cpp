// Stand-in CIT converters for the loader's failure codes.
#include <cstdint>
#include <fstream>
#include <string>

#if defined(CITSTUB_nothing) || defined(CITSTUB_fails)
namespace {

std::string Narrow(const char16_t* p)
{
    std::string s;
    for (; *p; ++p)
        s += static_cast<char>(*p < 0x80 ? *p : '?');
    return s;
}

} // namespace
#endif

#if defined(CITSTUB_nothing)
// Writes no BMP, only a mark beside the source that it was called.
extern "C" __attribute__((visibility("default"))) std::int32_t C2BConvert(const char16_t* source, const char16_t*)
{
    std::ofstream(Narrow(source) + ".called") << "x";
    return 0;
}
#elif defined(CITSTUB_fails)
extern "C" __attribute__((visibility("default"))) std::int32_t C2BConvert(const char16_t*, const char16_t* target)
{
    std::ofstream(Narrow(target)) << "partial";
    return -7;
}
#else
extern "C" __attribute__((visibility("default"))) std::int32_t SomethingElse()
{
    return 0;
}
#endif

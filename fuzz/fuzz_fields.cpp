// Tolerant numbers, field splitting and parameter strings over any text.
#include "fuzz/FuzzScratch.h"

#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Only the low four bits of the first byte become flags, which gives 16 combinations. The
    // remaining bytes are the text.
    const std::uint8_t flags = data[0] & 15;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    (void)StrToFloatTolerant(text);
    (void)StrToFloatPoint(text);

    const int count = FieldCount(text, flags);
    fuzz::Check(count >= 0, "a negative field count");
    std::vector<std::string> fields;
    int found = -1;
    // With 1000 slots the list is expected to hold 1001 entries, and found must equal what
    // FieldCount reported.
    SplitFields(text, flags, 1000, fields, found);
    fuzz::Check(found == count, "SplitFields and FieldCount disagree");
    fuzz::Check(fields.size() == 1001, "SplitFields sized its list otherwise");
    // The cap of 1001 keeps fields[i - 1] in range when the text has more fields than slots.
    for (int i = 1; i <= count && i <= 1001; ++i) {
        fuzz::Check(GetField(text, flags, i) == fields[i - 1], "GetField and SplitFields disagree");
        fuzz::Check(fields[i - 1].size() <= text.size(), "a field longer than its line");
    }
    // Asking for the field one past the last must give an empty string.
    fuzz::Check(GetField(text, flags, count + 1).empty(), "a field past the last one");
    if (count > 1) {
        // Fewer slots than fields: the first ones are the same.
        std::vector<std::string> few;
        int n = 0;
        // With a single slot the list must hold two entries, and the first must match the full
        // split.
        SplitFields(text, flags, 1, few, n);
        fuzz::Check(few.size() == 2 && few[0] == fields[0], "a short split differs");
    }

    // The parameter name is the text up to the first '=' (or a fixed one).
    const std::size_t eq = text.find('=');
    // For example, "a=b" gives the name "a"; a text with no '=' or starting with '=' uses
    // "gridshift".
    const std::string name = eq == std::string::npos || eq == 0 ? std::string("gridshift") : text.substr(0, eq);
    for (const char* separator : {";", ",", "\t"}) {
        for (bool inParentheses : {false, true}) {
            bool has = false;
            std::string args, value;
            // Every separator is tried with and without parentheses. The lengths are checked only
            // when has reports that the parameter was found.
            GetParamValueEx(text, name, separator, inParentheses, has, args, value);
            if (has)
                fuzz::Check(value.size() <= text.size() && args.size() <= text.size(),
                            "a parameter longer than its text");
        }
    }
    return 0;
}

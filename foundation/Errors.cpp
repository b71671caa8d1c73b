/*
 * Rejects a list index outside 0..count-1 with an EListError naming it.
 */
#include "foundation/Errors.h"

#include "foundation/NvLang.h"

void CheckListIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw EListError(FormatMessageText("List index out of bounds (%d)", {std::to_string(index)}));
}

#pragma once
// The MicroStation element dump: the BASIC macro that writes it and the
// reader that turns it into entities. The object-model writer is in
// MstnDumpOle.h.
#include "cadlink/dumps/DumpText.h"
#include "cadlink/model/CadModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the element-dump macro is built for. Mode is the read mode without
// the 10 of a read without details: 0 and 2 every element (of the
// reference file S2 when S2 is not empty), 1 the selection or the fence,
// 3 one element the user picks with the prompt S1, its pick point written
// to PickFile, 4 the element at ElementFilePos.
struct TMstnDumpMacroArgs {
    int Mode = 0;
    std::string S1;
    std::string S2;
    std::string DumpFile;
    std::string PickFile;
    std::int64_t ElementFilePos = 0;
    int Platform = 2;
};

// The macro's lines; false (no lines) when S2 is neither empty nor an
// integer.
bool BuildMstnDumpMacro(const TMstnDumpMacroArgs& Args, std::vector<std::string>& Lines);

// The deepest nesting of element blocks the reader takes (the top level is
// 0); far above what designs hold, far below what the stack bears.
constexpr int MstnDumpMaxDepth = 200;

// The entities of the dump; nullptr when the file is missing or holds no
// element of a mapped type. A depth, type, properties word or "Color"
// that is not an integer raises EConvertError, and so does a block nested
// deeper than MstnDumpMaxDepth.
std::unique_ptr<CmEntities> ReadMstnEntityDump(const std::string& FileName);
// One element block whose "StartElement" line has been read; nullptr for
// a type without an entity.
std::unique_ptr<CmEntity> ReadMstnDumpElement(int Depth, TDumpLines& file);
// The three value lines of a point key. A first line that is no number
// gives (0, 0, 0) and no further line is read.
void ReadDumpPoint(TDumpLines& file, double& X, double& Y, double& Z);
// MicroStation text justification as the entity model's alignment code.
int MstnJustificationToAlignment(int code);

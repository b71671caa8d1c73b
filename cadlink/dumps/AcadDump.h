#pragma once
// The group-code entity dump of the AutoCAD and IntelliCAD families: the
// AutoLISP program that writes it and the reader that turns it into
// entities.
#include "cadlink/dumps/DumpText.h"
#include "cadlink/model/CadModel.h"

#include <memory>
#include <string>

// The dump program. Mode is the read mode without the 10 of a read
// without details: 1 the current selection, 3 and 4 the entity Handle,
// any other all entities. The short writer (extended data as the CAD
// prints it) serves reads without details, "Bricscad" and platform 21.
// After the dump, also when nothing was selected and no dump was written,
// the program writes "123" into EndMarker.
std::string BuildAcadDumpProgram(int Mode, bool Details, const std::string& CadName, int Platform,
                                 const std::string& Handle, const std::string& DumpFile,
                                 const std::string& EndMarker);

// The entities of the dump; nullptr when the file is missing or holds no
// entity of a known type. The caller deletes the file.
std::unique_ptr<CmEntities> ReadAcadEntityDump(const std::string& FileName);

// Reads the pairs of one entity after its type pair into Entity, up to the
// next entity's name pair (-1) or the end of the file. EntType is the
// type; "VERTEX" adds a vertex record's geometry to Entity, "ATTRIB" reads
// an attribute text.
void ReadGroupCodeEntity(TDumpLines& file, const std::string& EntType, CmEntity& Entity);

// The attribute text of a group -3 value in the NORVEL or MSG40 form;
// false for any other value.
bool GroupCodeXDataText(const std::string& value, std::string& text);

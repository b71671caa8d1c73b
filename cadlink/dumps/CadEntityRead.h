#pragma once
// Reading drawing entities out of the running CAD program: the dump
// program (AutoCAD and IntelliCAD families), the in-host request, the
// object model or the element-dump macro (MicroStation), then the
// completion of handles and attribute texts.
#include "cadlink/model/CadModel.h"
#include "platform/Automation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Mode 0 all, 1 the selection, 2 all cut to the last run on one layer,
// 3 one picked entity (prompt S1), 4 the entity of handle S1; 10 added:
// without details. PickX/PickY/PickZ (the drawing's y, x, z) are written
// by mode 3 and the in-host route. S2: MicroStation's reference, empty for
// the active model. nullptr when nothing was read. The dump and marker
// files are deleted, a link this call opened is closed and CancelPrefix
// given back on every exit; errors of the readers pass on.
std::unique_ptr<CmEntities> ReadCadEntities(int Mode, const std::string& S1, double& PickX, double& PickY,
                                            double& PickZ, const std::string& S2);

// MicroStation after the macro: file positions become element handles
// and, WithAttributes, the attribute texts are read. Errors of one entity
// are ignored.
void ReadMstnHandlesAndAttributes(CmEntities& Entities, bool WithAttributes);
// Entities without an attribute text take the side-file record keyed by
// their handle (a decimal integer, else EConvertError).
void ReadSideFileAttributes(CmEntities& Entities, const std::string& FileName);

// Mode 2: with more than one entity and differing first and last layers,
// only the run at the end on the last entity's layer stays.
void CutToLastLayerRun(CmEntities& Entities);
// With more than one entity: the list reversed when the first handle, read
// as a hexadecimal number, is greater than the last.
void ReverseByHandleOrder(CmEntities& Entities);

// Seams for the parts the read uses from elsewhere.

// The element pick: the picked element's handle (empty: nothing picked),
// X the point's y, Y its x, Z its z, Model the reference ("" active).
struct TElementPick {
    std::string Handle;
    double X = 0, Y = 0, Z = 0;
    std::string Model;
};
using TElementPicker = std::function<TElementPick(const std::string& Prompt)>;
// The built-in picker is vmGetElement; an empty function restores it.
void SetElementPicker(TElementPicker picker);
TElementPick vmPickElement(const std::string& Prompt);
// The last pick's z and model.
const TElementPick& vmLastElementPick();

// The attribute text of an element for the application AppName, with or
// without the side file. The built-in reader is vmReadElementAttributes,
// which leaves Text as it is when it reads nothing. An empty function
// restores it.
using TElementAttributeReader =
    std::function<void(const TVariant& Element, const std::string& AppName, bool WithSideFile, std::string& Text)>;
void SetElementAttributeReader(TElementAttributeReader reader);

// The attribute side file ".nvb" beside the design: a keyed store another
// program writes. Get gives the record under Key.
class TSideFileStore {
public:
    virtual ~TSideFileStore() = default;
    virtual bool Get(std::int64_t Key, std::string& Data) = 0;
};
// Opens the store of FileName; nullptr when it cannot be opened. The
// built-in opener reads the store of platform/BigTable.h; an empty
// function restores it.
using TSideFileOpener = std::function<std::unique_ptr<TSideFileStore>(const std::string& FileName)>;
void SetSideFileOpener(TSideFileOpener opener);

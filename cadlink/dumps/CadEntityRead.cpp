// ReadCadEntities and its routes.
#include "cadlink/dumps/CadEntityRead.h"

#include "cadlink/dumps/AcadDump.h"
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadLinkGui.h"
#include "cadlink/service/CadElementIdentity.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/dumps/DumpText.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/picks/CadPicks.h"
#include "cadlink/dumps/MstnDump.h"
#include "cadlink/dumps/MstnDumpOle.h"
#include "foundation/Errors.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "platform/BigTable.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace {

// Installed through SetElementPicker; while empty, a pick goes through vmGetElement.
TElementPicker gPicker;
// The latest result of vmPickElement, replaced on each pick and returned by reference from
// vmLastElementPick.
TElementPick gLastPick;
// Empty until first use, when ReadAttributes installs the default reader through
// SetElementAttributeReader.
TElementAttributeReader gAttributeReader;
// Empty until first use, when ReadSideFileAttributes installs the default opener.
TSideFileOpener gSideFileOpener;


void RemoveFile(const std::string& path)
{
    // Errors go into ec, so a missing or undeletable file is left in place without throwing.
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove(path, ec);
}

// The dump program's end marker holds "123"; its error handler's, the error.
std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A missing file yields no lines. Binary mode with the trailing '\r' dropped reads CRLF and LF
    // files alike.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool HexHandle(const std::string& text, unsigned long long& value)
{
    const std::string t = DumpTrim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // The whole trimmed text must be hex: "1A2" gives 418, while "1A2G" fails. A leading sign is
    // refused because strtoull would accept it and wrap "-1" to the largest value.
    value = std::strtoull(t.c_str(), &end, 16);
    return errno == 0 && end && *end == '\0' && t[0] != '-' && t[0] != '+';
}

bool DecimalHandle(const std::string& text, long long& value)
{
    const std::string t = DumpTrim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // A sign is allowed here. A value out of range sets errno, so the call fails.
    value = std::strtoll(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

void ReadAttributes(const TVariant& element, bool withSideFile, std::string& text)
{
    if (!gAttributeReader)
        SetElementAttributeReader({});
    gAttributeReader(element, XDataAppName(), withSideFile, text);
}

// What one call leaves behind, undone on every exit.
class TReadCleanUp {
public:
    // opened_ records whether this object opened the link, so the destructor closes it only in
    // that case.
    TReadCleanUp() : opened_(vmOpenLink()) {}
    ~TReadCleanUp()
    {
        // On every exit, the temporary files are removed first, then the cancel prefix is
        // restored, then the link is closed.
        for (const auto& f : files_)
            RemoveFile(f);
        if (restorePrefix_)
            vmState.CancelPrefix = prefix_;
        if (opened_)
            vmCloseLink();
    }
    TReadCleanUp(const TReadCleanUp&) = delete;
    TReadCleanUp& operator=(const TReadCleanUp&) = delete;

    // Registers the path for removal and returns it, so a name can be made and registered in one
    // expression.
    std::string File(std::string path)
    {
        files_.push_back(path);
        return path;
    }
    void EmptyCancelPrefix()
    {
        prefix_ = vmState.CancelPrefix;
        restorePrefix_ = true;
        vmState.CancelPrefix.clear();
    }

private:
    bool opened_;
    std::vector<std::string> files_;
    bool restorePrefix_ = false;
    std::string prefix_;
};

std::unique_ptr<CmEntities> ReadAcadRoute(int Mode, bool Details, const std::string& S1, double& PickX,
                                          double& PickY, double& PickZ, TReadCleanUp& cleanUp)
{
    std::string handle;
    // A pick with no handle ends the read with nullptr and leaves the pick coordinates unchanged.
    if (Mode == 3) {
        TElementPick pick = vmPickElement(S1);
        if (pick.Handle.empty())
            return nullptr;
        handle = pick.Handle;
        PickX = pick.X;
        PickY = pick.Y;
        PickZ = pick.Z;
    } else if (Mode == 4) {
        handle = S1;
    }
    const std::string dump = cleanUp.File(UniqueTempFileName());
    const std::string marker = cleanUp.File(UniqueTempFileName());
    // A program the CAD stops with an error (a handle not in the drawing)
    // writes the error into the marker.
    const std::string program = vmLispWithErrorFile(
        BuildAcadDumpProgram(Mode, Details, vmState.CadName, vmState.Platform, handle, dump, marker), marker);
    // For the current-selection read, the cancel prefix is emptied for this call only; cleanUp
    // restores it.
    if (Mode == 1)
        cleanUp.EmptyCancelPrefix();
    if (vmRunLisp(program) != 1)
        return nullptr;
    // For selection and pick reads, the dump file is awaited first, with the no-selection message.
    // The empty command is sent whether or not the file appeared.
    if (Mode == 1 || Mode == 3) {
        const int waited = CadLinkGui().WaitForFile(dump, 2, "", 1, 3,
                                       GetTranslatedMessage("msgNoElementsSelected", "Nie zaznaczono żadnych elementów"));
        vmSendCommand("");
        if (waited == 0)
            return nullptr;
    }
    // vmRunLisp may return once the program is sent: the dump is complete
    // only once its end marker says so. A CAD that never runs it (no
    // AutoLISP) leaves the wait to its window's abort.
    if (CadLinkGui().WaitForFile(marker, 2, vmCommunicationText(), 1, vmAnswerWaitSeconds, vmState.NotRespondingText) == 0)
        return nullptr;
    // The marker must hold the end text; an error text written by the handler ends the read.
    if (!vmLispEndMarkerDone(marker))
        return nullptr;
    std::unique_ptr<CmEntities> result = ReadAcadEntityDump(dump);
    if (!result)
        return nullptr;
    // When the first handle is larger than the last, the list is reversed.
    if (vmState.UseOle)
        ReverseByHandleOrder(*result);
    if (Details && vmState.UseOle) {
        // Only entities whose extended-data text starts with the dictionary name tested here are
        // read again from the element found by their handle. Elements that are not found keep the
        // dump's text.
        for (CmEntity& e : result->EntList) {
            if (e.XDataString.rfind("PellwickDictionary", 0) != 0)
                continue;
            TVariant element;
            vmElementByHandle(TVariant(e.Handle), element);
            if (element.AsObjectOrNull())
                ReadAttributes(element, true, e.XDataString);
        }
    }
    return result;
}

// The in-host request: 1 dump written, 0 nothing (next route), else stop.
int InHostRoute(int Mode, const std::string& S1, const std::string& S2, const std::string& dump, double& PickX,
                double& PickY, double& PickZ)
{
    // The server's call has returned when vmRunDllFunc does, failed or not:
    // nothing reads the files after it.
    TTempFiles files;
    const std::string param = files.Add(UniqueTempFileName());
    const std::string answer = files.Add(param + "_out");
    // The parameter file holds an empty first line, then the dump path, S2, S1, and the mode, with
    // 2 sent as 0.
    SaveTextToFile(param, "\n" + dump + "\n" + S2 + "\n" + S1 + "\n" + std::to_string(Mode == 2 ? 0 : Mode) + "\n");
    // Only the file's name, without its folder, is passed.
    if (!vmRunDllFunc("", "vmDumpProc", std::filesystem::path(param).filename().string()))
        return 0;
    int code = 0;
    if (std::filesystem::exists(answer)) {
        const std::vector<std::string> lines = FileLines(answer);
        double x = 0, y = 0, z = 0;
        int c = 0;
        // The answer must hold four lines: x, y, z and the code. A missing, short or unparsable
        // answer leaves the pick unchanged and returns 0, so the next route is tried.
        if (lines.size() >= 4 && DumpTryStrToFloat(lines[0], x) && DumpTryStrToFloat(lines[1], y) &&
            DumpTryStrToFloat(lines[2], z) && DumpTryStrToInt(lines[3], c)) {
            PickX = x;
            PickY = y;
            PickZ = z;
            code = c;
        }
    }
    return code;
}

std::unique_ptr<CmEntities> ReadMstnRoute(int Mode, bool Details, const std::string& S1, double& PickX,
                                          double& PickY, double& PickZ, const std::string& S2,
                                          TReadCleanUp& cleanUp)
{
    const int platform = vmState.Platform;
    double version = vmState.CadVersion;
    // When no version is known and the link is connected, the CAD is asked.
    if (version <= 0 && vmState.Connected)
        version = vmGetCadVersion();
    const std::string dump = cleanUp.File(UniqueTempFileName());
    std::unique_ptr<CmEntities> result;
    int code = 0;
    // The in-host request is used only on MicroStation 8 and never for handle reads (Mode 4).
    // Reads 3 use it only from version 10, and the server must answer the test.
    if (platform == cpMicroStation8 && (Mode <= 2 || version >= 10) && Mode != 4 && vmTestServer())
        code = InHostRoute(Mode, S1, S2, dump, PickX, PickY, PickZ);
    // Example: version 10, Mode 3, no details. The in-host request is tried, and if it gives 0 the
    // OLE writer runs with mode 13, because the writer wants the 10 added back.
    if (platform == cpMicroStation8 && code == 0 && version >= 10) {
        WriteMstnDumpByOle(dump, S2, S1, PickX, PickY, PickZ, Details ? Mode : Mode + 10);
        code = 1;
    }
    // Code 1 reads the dump and code 0 falls back to the macro; any other code leaves the result
    // null.
    if (code == 1) {
        result = ReadMstnEntityDump(dump);
    } else if (code == 0) {
        TMstnDumpMacroArgs args;
        args.Mode = Mode;
        args.S1 = S1;
        args.S2 = S2;
        args.DumpFile = dump;
        args.Platform = platform;
        if (Mode == 3)
            args.PickFile = cleanUp.File(UniqueTempFileName());
        // A Mode 4 macro finds its element through the file position of S1.
        if (Mode == 4)
            args.ElementFilePos = vmElementFilePos(S1);
        if (!BuildMstnDumpMacro(args, vmMacroLines))
            return nullptr;
        if (vmRunMacroAndWait() > 0) {
            result = ReadMstnEntityDump(dump);
            if (Mode == 3 && std::filesystem::exists(args.PickFile)) {
                const std::vector<std::string> lines = FileLines(args.PickFile);
                double v = 0;
                // The pick file's lines are read as Y, X and Z in that order; an unparsable line
                // leaves that coordinate as it was.
                if (lines.size() > 0 && DumpTryStrToFloat(lines[0], v))
                    PickY = v;
                if (lines.size() > 1 && DumpTryStrToFloat(lines[1], v))
                    PickX = v;
                if (lines.size() > 2 && DumpTryStrToFloat(lines[2], v))
                    PickZ = v;
            }
            // File positions of a reference attachment are not those of the
            // active model: they stay the handles, without attributes.
            if (platform == cpMicroStation8 && Details && result && S2.empty())
                ReadMstnHandlesAndAttributes(*result, true);
        }
    }
    // The side file holds the active design's elements.
    if (platform == cpMicroStation8 && Details && vmState.UseOle && result && S2.empty()) {
        // Any exception from the object model leaves the design name empty, which skips the side
        // file.
        std::string design;
        try {
            TAutoObjectPtr app = vmState.App.AsObjectOrNull();
            if (app)
                design = app->Get("ActiveDesignFile").AsObject()->Get("FullName").AsString();
        } catch (const std::exception&) {
            design.clear();
        }
        if (!design.empty() && std::filesystem::exists(design + ".nvb"))
            ReadSideFileAttributes(*result, design + ".nvb");
    }
    return result;
}

} // namespace

std::unique_ptr<CmEntities> ReadCadEntities(int Mode, const std::string& S1, double& PickX, double& PickY,
                                            double& PickZ, const std::string& S2)
{
    // A mode of 10 or more means a read without details: 13 becomes 3 with Details false.
    const bool Details = Mode < 10;
    if (!Details)
        Mode -= 10;
    // Opens the link for this call and, on every return, removes the temporary files, restores the
    // cancel prefix and closes the link.
    TReadCleanUp cleanUp;
    std::unique_ptr<CmEntities> result;
    // Any other platform gives nullptr.
    switch (vmState.Platform) {
    case cpAutoCadR14:
    case cpAutoCad:
    case cpIntelliCad:
        result = ReadAcadRoute(Mode, Details, S1, PickX, PickY, PickZ, cleanUp);
        break;
    case cpMicroStation7:
    case cpMicroStation8:
        result = ReadMstnRoute(Mode, Details, S1, PickX, PickY, PickZ, S2, cleanUp);
        break;
    default:
        break;
    }
    if (result && Mode == 2)
        CutToLastLayerRun(*result);
    // An empty list is returned as nullptr.
    if (result && result->Count() == 0)
        result.reset();
    return result;
}

void CutToLastLayerRun(CmEntities& Entities)
{
    const int n = Entities.Count();
    // Lists with fewer than two entities are left unchanged.
    if (n < 2)
        return;
    const std::string last = Entities.EntList.Last().Layer();
    // When the first entity shares the last one's layer, the whole list is kept, even if layers
    // between differ.
    if (Entities.EntList[0].Layer() == last)
        return;
    // Example: with layers A, B, B, i stops at 0 on A, and the loop deletes one entity from the
    // front, leaving B, B.
    int i = n - 2;
    while (i >= 0 && Entities.EntList[i].Layer() == last)
        --i;
    for (; i >= 0; --i)
        Entities.EntList.Delete(0);
}

void ReverseByHandleOrder(CmEntities& Entities)
{
    const int n = Entities.Count();
    if (n < 2)
        return;
    unsigned long long first = 0, last = 0;
    // Both end handles must read as hex, or the order is kept. For example, first "2F" (47) and
    // last "1A" (26) reverse the list; only the two ends are compared.
    if (!HexHandle(Entities.EntList[0].Handle, first) || !HexHandle(Entities.EntList.Last().Handle, last))
        return;
    if (first <= last)
        return;
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        Entities.EntList.Exchange(i, j);
}

void ReadMstnHandlesAndAttributes(CmEntities& Entities, bool WithAttributes)
{
    // The link is held for the whole loop.
    TLinkForCall link;
    for (CmEntity& e : Entities.EntList) {
        // An exception ends the work on this entity only; a handle already replaced stays
        // replaced.
        try {
            long long pos = 0;
            // A non-negative decimal handle is taken as a file position and replaced by the
            // element's handle; a handle that does not read as decimal stays as it is.
            if (DecimalHandle(e.Handle, pos) && pos >= 0) {
                std::string handle;
                vmElementHandleAtFilePos(static_cast<std::int32_t>(pos), handle, 0);
                e.Handle = handle;
            }
            if (WithAttributes) {
                TVariant element;
                vmElementByHandle(TVariant(e.Handle), element);
                if (element.AsObjectOrNull())
                    ReadAttributes(element, false, e.XDataString);
            }
        } catch (const std::exception&) {
            // The next entity.
        }
    }
}

void ReadSideFileAttributes(CmEntities& Entities, const std::string& FileName)
{
    if (!gSideFileOpener)
        SetSideFileOpener({});
    std::unique_ptr<TSideFileStore> store = gSideFileOpener(FileName);
    // A side file that cannot be opened leaves every entity unchanged.
    if (!store)
        return;
    for (CmEntity& e : Entities.EntList) {
        // Entities that already have attribute text keep it.
        if (!e.XDataString.empty())
            continue;
        long long key = 0;
        // A handle that is not decimal throws and ends the loop; entities before it keep the data
        // already set.
        if (!DecimalHandle(e.Handle, key))
            throw EConvertError("'" + e.Handle + "' is not a valid integer value");
        std::string data;
        // A key with no record leaves the text empty.
        if (store->Get(key, data))
            e.XDataString = data;
    }
}

void SetElementPicker(TElementPicker picker)
{
    gPicker = std::move(picker);
}

TElementPick vmPickElement(const std::string& Prompt)
{
    // A hook's result is stored whole and replaces any built-in pick.
    if (gPicker) {
        gLastPick = gPicker(Prompt);
    } else {
        gLastPick = TElementPick{};
        vmGetElement(Prompt, gLastPick.X, gLastPick.Y, gLastPick.Handle);
        // Z and model are set only when an element was picked; otherwise they keep TElementPick's
        // defaults.
        if (!gLastPick.Handle.empty()) {
            gLastPick.Z = vmState.LastPickZ;
            gLastPick.Model = vmState.LastPickModel;
        }
    }
    return gLastPick;
}

const TElementPick& vmLastElementPick()
{
    return gLastPick;
}

void SetElementAttributeReader(TElementAttributeReader reader)
{
    if (!reader)
        reader = [](const TVariant& Element, const std::string& AppName, bool WithSideFile, std::string& Text) {
            std::string t;
            // The text is replaced only when the read returns 1; otherwise the caller's Text is
            // unchanged.
            if (vmReadElementAttributes(Element, AppName, WithSideFile, t) == 1)
                Text = t;
        };
    gAttributeReader = std::move(reader);
}

void SetSideFileOpener(TSideFileOpener opener)
{
    if (!opener)
        opener = [](const std::string& FileName) -> std::unique_ptr<TSideFileStore> {
            // The store keys its records by the low 32 bits of an element ID.
            class TBigTableStore final : public TSideFileStore {
            public:
                explicit TBigTableStore(std::unique_ptr<TSynBigTable> t) : t_(std::move(t)) {}
                bool Get(std::int64_t Key, std::string& Data) override
                {
                    // Keys are cut to their low 32 bits, so 0x100000005 looks up record 5, the
                    // same record as 5 itself.
                    return t_->Get(static_cast<std::int32_t>(static_cast<std::uint32_t>(Key)), Data);
                }

            private:
                std::unique_ptr<TSynBigTable> t_;
            };
            std::unique_ptr<TSynBigTable> table = TSynBigTable::Create(FileName);
            // A table that cannot be created gives nullptr, which ReadSideFileAttributes treats as
            // no side file.
            if (!table)
                return nullptr;
            return std::make_unique<TBigTableStore>(std::move(table));
        };
    gSideFileOpener = std::move(opener);
}

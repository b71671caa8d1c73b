#pragma once
// The CAD link's calls that the main window makes: the first connection,
// the platform code, the user's picks, the view and the export of drawn
// lines. Results are in the program's axis order (X northing, Y easting).
// The calls go through a replaceable implementation; the one built in runs
// the link's first connection (CadFirstConnection.h), reports the link
// state's platform, runs the picks and the view of CadPicks.h and the
// export of CadSelectionExport.h. The drawing transformation's calls have
// the link's own routines as their defaults, so an implementation replaces
// only what it records.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/model/OwnedList.h"
#include "cadlink/service/CadDrawingOps.h"
#include "cadlink/service/CadInHostRequest.h"
#include "cadlink/walkers/TransformFunc.h"

#include <memory>
#include <string>
#include <vector>

struct TRas;  // cadlink/Rasters.h
using TRasList = TOwnedList<TRas>;


// What the choice of a drawing transformation's route reads of the link.
struct TCadRouteInfo {
    int VersionCode = 0;   // TCadVersionCode
    float MsVersion = 0;   // MicroStation's version number, 0 when not read
    std::string AppName;   // the CAD application's name ("Bricscad", ...)
    bool UseAxAuto = false;  // the object model may be used
    bool UseVba = false;
    bool PreferVba = false;
};

// The walkers' options, in their order.
struct TWalkOptions {
    std::string CancelFile;
    bool ProcessXrefs = false, ProcessImages = false, NoRotateUnrotatedText = false,
         NoRotateUnrotatedSymbol = false, NoScaleSymbol = false;
    TDrawingRun Run;  // the record kept in the drawing (AutoCAD family, MicroStation 10 on)
};

class TCadLinkCalls {
public:
    virtual ~TCadLinkCalls() = default;
    virtual void EnsureConnected() = 0;
    virtual int Platform() const = 0;
    virtual int GetPoint(const std::string& prompt, double& X, double& Y, double& Z) = 0;
    virtual int GetRectangle(const std::string& prompt, double& X1, double& Y1, double& X2,
                             double& Y2) = 0;
    virtual int ZoomToPoint(const std::string& prompt, double X, double Y, double Z) = 0;
    virtual void ExportCadSelection(std::string& FileName) = 0;

    // ---- The drawing transformation ----
    virtual TCadRouteInfo RouteInfo();
    virtual bool OpenLink();
    virtual void CloseLink();
    // Opens the link for a moment: True when the program answered (else the
    // link has shown its not-running dialog).
    virtual bool Reached();
    virtual int GetCadObjects();
    virtual bool TestServer();
    virtual TDllRequest RunDllFunc(const std::string& LibName, const std::string& FuncName, const std::string& Param);
    // The CAD program's process id, 0 when it cannot be told.
    virtual int CadProcessId();
    virtual std::string ActiveDrawingName();
    virtual int OpenDrawing(const std::string& Path);
    // Saves and closes the drawing of a list (AutoCAD family): true once
    // its file is written, else false with the CAD program's reason.
    virtual bool SaveAndCloseDrawing(const std::string& Path, std::string& Reason);
    // The cancel helper beside a run (vmStartCancelHelper); false when it
    // was not started.
    virtual bool StartCancelHelper(const std::string& Title, const std::string& ButtonCaption,
                                   const std::string& OperationFile, const std::string& CancelFile,
                                   const TCancelHelperOwner& Owner);
    virtual void SetBatchMode(bool On);
    virtual int SendCommand(const std::string& Text);
    virtual int RunVbaMacro(const std::string& Macro);
    // Why the last RunVbaMacro gave 0 (vmLastVbaMacroError).
    virtual std::string LastVbaMacroError();
    // The record of an interrupted walk the active drawing carries
    // (DrawingRun.h; MicroStation's active model, DgnRun.h); false when
    // none or it cannot be read.
    virtual bool RecordedDrawingRun(TDrawingRun& Run);
    // Rewrites it (raises when the drawing does not take it) or removes it.
    virtual void WriteRecordedDrawingRun(const TDrawingRun& Run);
    virtual void RemoveRecordedDrawingRun();
    virtual bool TransformDwg(const TWalkOptions& Options, TPointCallback Callback);
    virtual bool TransformDgn(const TWalkOptions& Options, const std::string& ProgressText,
                              TPointCallback Callback);
    // One pass of the MicroStation transform macro over File (Pass: the
    // first, which writes the drawing's points); how the run ended.
    virtual TMacroRun RunDgnTransformMacro(const std::string& File, bool Pass, const TDgnMacroOptions& Options);
    // The raster references of the active model, Index from 1.
    virtual int RasterReferenceCount();
    virtual TRasterReference GetRasterReference(int Index);
    virtual void SetRasterReference(int Index, const TRasterReference& Ref);
    // Defined with the raster listing (the Qt side of the link); the
    // in-host library lists none. LeftOut: the files of rasters whose
    // placement could not be read (empty when unknown).
    virtual int ListRasters(std::unique_ptr<TRasList>& List, std::vector<std::string>& LeftOut);
};

// Installs an implementation (not owned); nullptr restores the built-in one.
void SetCadLinkCalls(TCadLinkCalls* calls);
TCadLinkCalls& CadLinkCalls();

// The user ended the call under way in the not-running dialog ("Zakończ"):
// nothing more of it is done.
bool vmCallEndedByUser();
// The current platform code (TCadPlatform), 0 when none is set.
int vmPlatform();
// 1 a point was taken; 0 cancelled or failed; -100 platform without picks.
// The outputs start at 0.
int vmGetPoint(const std::string& Prompt, double& X, double& Y, double& Z);
// 1 both corners were taken (ordered so that X1 <= X2, Y1 <= Y2); 0
// otherwise; -100 platform without picks.
int vmGetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2);
// 1 done, 0 not done, -100 other platforms.
int vmZoomToPoint(const std::string& Prompt, double X, double Y, double Z);
// Writes the end points of the lines the user drew last into a temporary
// file and puts its name into FileName; FileName keeps its value when no
// file is written.
void ExportCadSelection(std::string& FileName);

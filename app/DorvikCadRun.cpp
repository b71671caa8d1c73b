// The drawing transformation of the CAD tab: the start, the route for the
// CAD program at hand, the in-host library's wait, the optional steps.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/CadRoutes.h"
#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "app/TransformSetup.h"
#include "cadlink/CadLink.h"
#include "cadlink/link/CadErrorText.h"
#include "cadlink/rasters/Rasters.h"
#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/walkers/DgnTransformMacro.h"
#include "cadlink/walkers/DrawingRun.h"
#include "foundation/Funkcje.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/SafeFile.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Wait.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kOperationMarker = "VelmorTrans_op.tmp";
const char* const kCancelMarker = "VelmorTrans_br.tmp";
const char* const kVbaParamFile = "Velmor_in.tmp";
constexpr int kWaitCheckMs = 100;

bool Exists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

void Remove(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

std::string FileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// The CAD process is still there; an unknown one (0) counts as running.
bool CadRunning(int pid)
{
    return pid <= 0 || ProcessRunning(pid);
}

bool FileNotEmpty(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
}

// After an abort the library stops at the cancel marker, which it looks at
// every 200 entities: this long, without a window, Dorvik serves its
// points and waits for its result before the run goes on without it.
constexpr int kLibraryStopSeconds = 10;

enum class TLibraryWait { Done, Aborted, CadGone, ServerFailed };

// The modal wait window until the result file is not empty, the user
// aborts, the server reports that it could not call the library (the
// failure file), or the CAD process (CadPid, 0 unknown) ends.
TLibraryWait WaitForLibraryResult(const std::string& file, const std::string& failure, const std::string& info,
                                  int cadPid)
{
    if (FileNotEmpty(file))
        return TLibraryWait::Done;
    if (FileNotEmpty(failure))
        return TLibraryWait::ServerFailed;
    TWaitFrm frm;
    if (GlobalLanguage)
        GlobalLanguage->Translate();
    frm.Info->setText(Q(info));
    frm.filetowait = file;
    frm.filestatetowait = 0;
    frm.foptions = 0;
    bool gone = false;
    QTimer watch(&frm);
    watch.setInterval(kWaitCheckMs);
    QObject::connect(&watch, &QTimer::timeout, &frm, [&] {
        if (FileNotEmpty(file) || FileNotEmpty(failure)) {
            frm.done(mrOk);
        } else if (!CadRunning(cadPid)) {
            gone = true;
            frm.done(mrCancel);
        }
    });
    watch.start();
    ExecModal(frm);
    watch.stop();
    if (FileNotEmpty(file))
        return TLibraryWait::Done;
    if (FileNotEmpty(failure))
        return TLibraryWait::ServerFailed;
    return gone || !CadRunning(cadPid) ? TLibraryWait::CadGone : TLibraryWait::Aborted;
}

// DrawingTransformationRuns for the life of a scope, restored after it.
class TRunFlag {
public:
    explicit TRunFlag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TRunFlag() { flag_ = old_; }
    TRunFlag(const TRunFlag&) = delete;
    TRunFlag& operator=(const TRunFlag&) = delete;

private:
    bool& flag_;
    bool old_;
};

// The link opened for a scope, closed at its end when this scope opened it.
class TRunLink {
public:
    TRunLink() : opened_(CadLinkCalls().OpenLink()) {}
    ~TRunLink()
    {
        if (opened_)
            CadLinkCalls().CloseLink();
    }
    TRunLink(const TRunLink&) = delete;
    TRunLink& operator=(const TRunLink&) = delete;

private:
    bool opened_;
};

std::string Msg(const char* key, const char* text)
{
    return GetTranslatedMessage(key, text);
}

std::string FailedText()
{
    return Msg("msgDrawingTransformationFailed", "Transformacja rysunku nie powiodła się");
}

std::string ProgressText()
{
    return Msg("msgDrawingTransformationInProgress", "Trwa transformacja rysunku");
}

} // namespace

TWalkOptions TDorvikFrm::WalkOptions() const
{
    TWalkOptions o;
    o.CancelFile = CancelMarkerPath;
    o.ProcessXrefs = ui->CheckBoxProcessXrefs->isChecked();
    o.ProcessImages = ui->CheckBoxProcessImages->isChecked();
    o.NoRotateUnrotatedText = ui->CheckBoxNoRotateUnrotatedText->isChecked();
    o.NoRotateUnrotatedSymbol = ui->CheckBoxNoRotateUnrotatedSymbol->isChecked();
    o.NoScaleSymbol = ui->CheckBoxNoScaleSymbol->isChecked();
    o.Run = CurrentDrawingRun();
    return o;
}

TDrawingRun TDorvikFrm::CurrentDrawingRun() const
{
    TDrawingRun run;
    std::string description;
    if (TransformMethod == tmBetweenSystems) {
        run.Source = SelectedProjection(ui->ComboBoxProj1);
        run.Destination = SelectedProjection(ui->ComboBoxProj2);
        description = "systems\n" + run.Source + "\n" + run.Destination + "\n" + (GlobalCorrectionsOn() ? "1" : "0");
    } else {
        // A fit is the same transformation only with the same points.
        run.Source = ui->ComboBoxTransMet->currentText().toStdString();
        run.Destination = FormatMessageText(Msg("msgDrawingRunControlPoints", "%s punktów wpasowania"),
                                            {std::to_string(ControlPointCount)});
        description = "points\n" + std::to_string(TransformMethod) + "\n" + (UseHausbrandt ? "1" : "0") + "\n" +
                      ParameterText(TransformMethod, '.');
        for (int i = 0; i < ControlPointCount; ++i) {
            const TControlPoint& p = ControlPoints[static_cast<size_t>(i)];
            for (long double v : {p.Xp, p.Yp, p.Xw, p.Yw})
                description += "\n" + FloatToStrNoNegZero(v, 6);
        }
    }
    run.Key = DrawingRunKey(description);
    return run;
}

void TDorvikFrm::BtnTransformCadNowClick()
{
    if (DrawingTransformationRuns || !CheckTransformSetup())
        return;
    TCadLinkCalls& cad = CadLinkCalls();
    cad.EnsureConnected();
    const int platform = cad.Platform();
    // One check before the question: a program that does not answer has
    // been reported by the link, and nothing more is tried.
    if (platform == cpNone || !cad.Reached())
        return;
    ControlsUpdate();
    const bool single = ui->RadioButtonSingleDGN->isChecked();
    QTreeWidget* list = ui->ListViewDGN;
    if (single) {
        const std::string name = cad.ActiveDrawingName();
        if (!name.empty())
            SetupSummary += "\r" + Msg("msgTransformedDesign", "Transformowany rysunek") + ": " + FileNameOf(name) + "\r";
    }
    const std::string proceed = Msg("continueconfirm", "Kontynuować?");
    {
        TTopmostPause pause(this);
        if (MessageDlg(Q(SetupSummary + "\r" + proceed), mtConfirmation, mbYes | mbCancel) != mrYes)
            return;
        if (!single) {
            if (list->topLevelItemCount() == 0) {
                MessageDlg(Q(Msg("msgEmptyListWarning", "Lista plików jest pusta! Dodaj pliki przeciągając je z "
                                                        "okna eksploratora na listę plików.")),
                           mtInformation, mbOK);
                return;
            }
            bool anyStatus = false;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                anyStatus = anyStatus || !list->topLevelItem(i)->text(1).isEmpty();
            if (anyStatus && MessageDlg(Q(Msg("msgListContainsAlreadyTransformedFiles",
                                              "Lista zawiera przetransformowane pliki!") +
                                          "\r" + proceed),
                                        mtWarning, mbYes | mbCancel) != mrYes)
                return;
        }
    }

    TRunFlag runs(DrawingTransformationRuns);
    CancelMarkerPath = GetTempDir() + kCancelMarker;
    const std::string operationMarker = GetTempDir() + kOperationMarker;
    Remove(CancelMarkerPath);
    auto startCancelHelper = [&] {
        WriteFileAtomically(operationMarker, ".\r\n");
        // Full paths: the helper runs in whatever folder Dorvik was started from.
        cad.StartCancelHelper(Msg("msgCadFilesTransformationInProgress", "Trwa transformacja plików CAD"),
                              Msg("Break", "Przerwij"), operationMarker, CancelMarkerPath);
    };
    const bool acadFamily = platform == cpAutoCad || platform == cpIntelliCad;
    bool failed = false, interrupted = false;
    std::string error;
    // Whatever a route raises, the markers and the link are restored below.
    try {
        if (single) {
            if (acadFamily)
                startCancelHelper();
            failed = !TransformActiveDesign();
            error = LastCadRunError;
            interrupted = LastCadRunInterrupted;
        } else {
            TRunLink link;
            startCancelHelper();
            const QString opening = Q(Msg("msgOpeningFile", "Otwieranie pliku") + "...");
            const QString transforming = Q(Msg("msgTransforming", "Transformowanie") + "...");
            for (int i = 0; i < list->topLevelItemCount() && !Exists(CancelMarkerPath) && !interrupted; ++i) {
                QTreeWidgetItem* item = list->topLevelItem(i);
                const std::string path = item->text(2).toStdString();
                item->setText(1, opening);
                auto failItem = [&](const std::string& why) {
                    failed = true;
                    std::string status = why.empty() ? FailedText() : FailedText() + ": " + why;
                    std::replace(status.begin(), status.end(), '\r', ' ');
                    item->setText(1, Q(status));
                };
                if (ui->MenuItemSaveCopy->isChecked()) {
                    // An earlier backup is kept: the copy takes the first free name.
                    try {
                        BackupFile(path);
                    } catch (const std::exception& e) {
                        failItem(e.what());
                        continue;
                    }
                }
                // A drawing that did not open is not transformed in its
                // place: the one still active would be.
                if (cad.OpenDrawing(path) != 1) {
                    failItem(std::string());
                    continue;
                }
                item->setText(1, transforming);
                const bool done = TransformActiveDesign();
                interrupted = LastCadRunInterrupted;
                std::string reason;
                if (Exists(CancelMarkerPath) || interrupted)
                    item->setText(1, Q(Msg("msgTransformationInterrupted", "Przerwano transformację")));
                else if (!done)
                    failItem(LastCadRunError);
                else if (acadFamily && !cad.SaveAndCloseDrawing(path, reason))
                    failItem(reason);
                else
                    item->setText(1, Q(Msg("msgCompleted", "Gotowe")));
            }
        }
    } catch (const std::exception& e) {
        failed = true;
        error = vmErrorText(e);
    }
    Remove(operationMarker);
    activateWindow();
    raise();
    {
        TTopmostPause pause(this);
        if (interrupted)
            MessageDlg(Q(Msg("msgTransformationInterrupted", "Przerwano transformację") + "\r" +
                         FormatMessageText(Msg("msgDrawingPartlyTransformed",
                                               "Rysunek jest przetransformowany tylko częściowo "
                                               "(przeliczone punkty: %s)."),
                                           {std::to_string(PointServiceAnswered)})),
                       mtWarning, mbOK);
        else if (Exists(CancelMarkerPath))
            MessageDlg(Q(Msg("msgTransformationInterrupted", "Przerwano transformację")), mtWarning, mbOK);
        else if (failed)
            MessageDlg(Q(error.empty() ? FailedText() : FailedText() + "\r" + error), mtWarning, mbOK);
        else
            MessageDlg(Q(Msg("msgTransformationCompleted", "Transformacja zakończona")), mtInformation, mbOK);
    }
    Remove(CancelMarkerPath);
}

bool TDorvikFrm::TransformActiveDesign()
{
    TRunFlag runs(DrawingTransformationRuns);
    LastCadRunError.clear();
    LastCadRunInterrupted = false;
    PointServiceFailures = 0;
    PointServiceAnswered = 0;
    TCadLinkCalls& cad = CadLinkCalls();
    bool done = false;
    try {
        TRunLink link;
        const int platform = cad.Platform();
        const TCadRouteInfo info = cad.RouteInfo();
        const bool dwg = platform == cpAutoCadR14 || platform == cpAutoCad || platform == cpIntelliCad;
        // A drawing that carries an interrupted walk is finished by the
        // walker (here or in-host), which knows its marks, and only by the
        // same transformation; one whose marks are left to remove goes to
        // the walker too, which removes them. MicroStation's walker is the
        // object model's from 10 on.
        bool recorded = false;
        const bool walked = dwg || (platform == cpMicroStation8 && info.MsVersion >= 10);
        if (walked && info.UseAxAuto) {
            cad.GetCadObjects();
            TDrawingRun run;
            recorded = cad.RecordedDrawingRun(run);
            if (recorded && !run.Clearing && run.Key != CurrentDrawingRun().Key) {
                LastCadRunError = DrawingRunInterruptedText(run);
                return false;
            }
        }
        bool dispatched = false;
        double godx = 0, gody = 0;
        if (InHostRouteAllowed(platform, info.MsVersion) && cad.TestServer())
            done = TransformByInHostLibrary(dispatched);
        if (!dispatched) {
            TCadRoute route = OwnCadRoute(platform, info);
            if (recorded && route == TCadRoute::DwgVba)
                route = TCadRoute::Dwg;
            switch (route) {
            case TCadRoute::Dwg:
                done = TransformActiveDWG();
                break;
            case TCadRoute::DwgVba:
                done = TransformActiveDWGvba();
                break;
            case TCadRoute::Dgn10:
                done = TransformActiveDGN10();
                break;
            case TCadRoute::Dgn78:
                done = TransformActiveDGN78(godx, gody);
                break;
            case TCadRoute::None:
                done = false;
                break;
            }
        }
        // The optional steps follow the drawing, whichever route moved it
        // (the in-host library too): none after a failed route.
        done = done && PointServiceFailures == 0;
        if (!dwg && done) {
            if (platform == cpMicroStation8 && ui->CheckBoxProcessImages->isChecked())
                done = TeransformActiveDgnRasters(godx, gody);
            if (ui->CheckBoxMsSetGlobalOrigin->isChecked())
                cad.SendCommand(GlobalOriginKeyIn(static_cast<double>(ui->ValEditMsGlobalOriginX->Value()),
                                                  static_cast<double>(ui->ValEditMsGlobalOriginY->Value())));
        }
        done = done && PointServiceFailures == 0;
        if (ui->CheckBoxUpdateWordfile->isChecked()) {
            const int notUpdated = UpdateRasterWorldFiles();
            if (notUpdated > 0) {
                done = false;
                const std::string text = FormatMessageText(
                    Msg("msgWorldFilesNotUpdated", "Nie zaktualizowano plików world rastrów: %s"),
                    {std::to_string(notUpdated)});
                LastCadRunError = LastCadRunError.empty() ? text : LastCadRunError + "\r" + text;
            }
        }
    } catch (const std::exception& e) {
        LastCadRunError = vmErrorText(e);
        done = false;
    }
    return done;
}

bool TDorvikFrm::TransformByInHostLibrary(bool& Dispatched)
{
    TCadLinkCalls& cad = CadLinkCalls();
    const std::string P = UniqueTempFileName();
    const std::string result = LibraryResultFileName(P);
    const std::string failure = LibraryFailureFileName(P);
    Remove(result);
    WriteLibraryParamFile(FileNameOf(P));
    const int cadPid = cad.CadProcessId();
    // Not awaited in the send: the library may start only after it, and
    // this wait, with its window and abort, covers the whole walk.
    TDllRequest request = cad.RunDllFunc("DorvikLib", "TransformActiveDesign", FileNameOf(P));
    Dispatched = request.Sent;
    bool done = false;
    if (Dispatched) {
        const TLibraryWait wait = WaitForLibraryResult(result, failure, ProgressText(), cadPid);
        LastCadRunInterrupted = wait == TLibraryWait::Aborted;
        if (wait == TLibraryWait::Aborted) {
            // The library stops at the cancel marker and still answers; the
            // drawing is then only partly transformed. One abort ends the
            // run: the rest is waited for unseen, within a bound.
            const bool markerMade = !Exists(CancelMarkerPath) && WriteFileAtomically(CancelMarkerPath, ".\r\n");
            WaitForFile(result, 2, "", 2, kLibraryStopSeconds, "");
            if (markerMade)
                Remove(CancelMarkerPath);
        } else if (wait == TLibraryWait::ServerFailed) {
            // The library never ran: the window's own route goes on.
            Dispatched = false;
        }
        request.Load.End();
        const TLibraryResult answer = ReadLibraryResultFile(P);
        done = wait == TLibraryWait::Done && answer.Transformed;
        if (answer.Left.Count > 0 || answer.Wrong.Count > 0)
            LastCadRunError = WalkOutcomeText(answer.Left, answer.Wrong);
    } else if (!CadRunning(cadPid)) {
        // The program ended during the call, perhaps with the library under
        // way: no other route is tried on its drawing.
        Dispatched = true;
    }
    Remove(result);
    Remove(failure);
    Remove(P);
    return done;
}

bool TDorvikFrm::TransformActiveDWG()
{
    TCadLinkCalls& cad = CadLinkCalls();
    TRunLink link;
    cad.GetCadObjects();
    if (!cad.RouteInfo().UseAxAuto)
        return false;
    const bool done = cad.TransformDwg(WalkOptions(), TransformPointCallback);
    if (!done)
        LastCadRunError = WalkOutcomeText(LastDwgWalkLeftEntities(), LastDwgWalkWrongEntities());
    return done;
}

bool TDorvikFrm::TransformActiveDWGvba()
{
    TCadLinkCalls& cad = CadLinkCalls();
    TRunLink link;
    cad.GetCadObjects();
    if (!cad.RouteInfo().UseAxAuto)
        return false;
    // The macro answers as the in-host library does, beside its parameter file.
    const std::string param = GetTempDir() + kVbaParamFile;
    Remove(LibraryResultFileName(param));
    WriteLibraryParamFile(kVbaParamFile);
    struct TRemoveAfter {
        std::string path;
        ~TRemoveAfter()
        {
            Remove(path);
            Remove(LibraryResultFileName(path));
        }
    } remove{param};
    if (cad.RunVbaMacro("ThisDrawing.Transform") != 1)
        return false;
    const TLibraryResult answer = ReadLibraryResultFile(param);
    if (answer.Left.Count > 0 || answer.Wrong.Count > 0)
        LastCadRunError = WalkOutcomeText(answer.Left, answer.Wrong);
    return answer.Transformed;
}

bool TDorvikFrm::TransformActiveDGN10()
{
    TCadLinkCalls& cad = CadLinkCalls();
    TRunLink link;
    cad.GetCadObjects();
    if (!cad.RouteInfo().UseAxAuto)
        return false;
    return cad.TransformDgn(WalkOptions(), ProgressText() + "...", TransformPointCallback);
}

bool TDorvikFrm::TransformActiveDGN78(double& godx, double& gody)
{
    godx = gody = 0;
    TCadLinkCalls& cad = CadLinkCalls();
    const int platform = cad.Platform();
    if (platform != cpMicroStation7 && platform != cpMicroStation8)
        return false;
    const TDgnMacroOptions options{ui->CheckBoxNoRotateUnrotatedText->isChecked(),
                                   ui->CheckBoxNoRotateUnrotatedSymbol->isChecked(),
                                   ui->CheckBoxNoScaleSymbol->isChecked(),
                                   ui->CheckBoxProcessImages->isChecked()};
    // With the option, the offsets move the design's global origin onto the
    // one set in the window.
    TDgnOriginOffsets offsets;
    if (ui->CheckBoxMsSetGlobalOrigin->isChecked()) {
        const double originX = static_cast<double>(ui->ValEditMsGlobalOriginX->Value());
        const double originY = static_cast<double>(ui->ValEditMsGlobalOriginY->Value());
        offsets = [originX, originY](double x, double y, double& dx, double& dy) {
            dx = x - originX;
            dy = y - originY;
        };
    }
    const TDgnPointTransform point = [this](double X, double Y, double& Xw, double& Yw) {
        return TransformPoint(X, Y, Xw, Yw);
    };
    const bool done = vmTransformDgnByMacro(options, offsets, point, godx, gody,
                                            [&cad, &options](const std::string& file, bool write) {
                                                return cad.RunDgnTransformMacro(file, write, options);
                                            });
    if (!done)
        LastCadRunError = DgnMacroOutcomeText(LastDgnMacroOutcome());
    return done;
}

bool TDorvikFrm::TeransformActiveDgnRasters(double godx, double gody)
{
    TCadLinkCalls& cad = CadLinkCalls();
    // Batch mode ends also when a reference raises.
    struct TBatch {
        TCadLinkCalls& cad;
        explicit TBatch(TCadLinkCalls& c) : cad(c) { cad.SetBatchMode(true); }
        ~TBatch() { cad.SetBatchMode(false); }
    } batch(cad);
    const TPointFunction point = [this](double X, double Y, double& Xw, double& Yw) {
        return TransformPoint(X, Y, Xw, Yw);
    };
    TLeftEntities left, wrong;
    const std::string kind = DgnElementKind(90);
    const int count = cad.RasterReferenceCount();
    for (int i = 1; i <= count; ++i) {
        TRasterReference fitted;
        if (!FitRasterReference(cad.GetRasterReference(i), point, godx, gody, fitted)) {
            left.Add(kind);
            continue;
        }
        cad.SetRasterReference(i, fitted);
        // A write the program did not take is read back elsewhere.
        if (!RasterReferenceAt(cad.GetRasterReference(i), fitted))
            wrong.Add(kind);
    }
    if (left.Count == 0 && wrong.Count == 0)
        return true;
    const std::string text = WalkOutcomeText(left, wrong);
    LastCadRunError = LastCadRunError.empty() ? text : LastCadRunError + "\r" + text;
    return false;
}

int TDorvikFrm::UpdateRasterWorldFiles()
{
    std::unique_ptr<TRasList> rasters;
    int notUpdated = 0;
    try {
        rasters = std::make_unique<TRasList>();
        std::vector<std::string> leftOut;
        if (CadLinkCalls().ListRasters(rasters, leftOut) == 1 && rasters)
            for (int i = 0; i < rasters->Count(); ++i) {
                const TRas& ras = (*rasters)[i];
                if (Exists(WorldFileName(ras.FilePath)) && WriteRasterWorldFile(ras) == 0)
                    ++notUpdated;
            }
        // A raster left out for its unknown placement keeps its world file.
        for (const std::string& file : leftOut)
            if (file.empty() || Exists(WorldFileName(file)))
                ++notUpdated;
    } catch (const std::exception&) {
    }
    DisposeRasterList(rasters);
    return notUpdated;
}

// The drawing transformation of the CAD tab: the start, the route for the
// CAD program at hand, the in-host library's wait, the optional steps.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/CadRoutes.h"
#include "app/CadRunReport.h"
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
#include "foundation/TempEx.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/Wait.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>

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
// every 200 entities: without a window, Dorvik serves its points and waits
// for its result while it asks for points, until it has asked for none
// this long (on a busy machine 200 entities may take longer than that).
constexpr int kLibraryStopSeconds = 10;

enum class TLibraryWait { Done, Aborted, CadGone, ServerFailed };

TLibraryWait LibraryWaitEnd(const std::string& file, const std::string& failure, int cadPid, bool gone)
{
    if (FileNotEmpty(file))
        return TLibraryWait::Done;
    if (FileNotEmpty(failure))
        return TLibraryWait::ServerFailed;
    return gone || !CadRunning(cadPid) ? TLibraryWait::CadGone : TLibraryWait::Aborted;
}

// Turns the event loop with user input kept out (the point service is
// served meanwhile) until Done, checked every kWaitCheckMs, is true.
void TurnLoopUntil(const std::function<bool()>& Done)
{
    QEventLoop loop;
    QTimer watch;
    watch.setInterval(kWaitCheckMs);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (Done())
            loop.quit();
    });
    watch.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The helper's window is another process; its cancel marker is the abort.
TLibraryWait WaitForLibraryUnseen(const std::string& file, const std::string& failure, int cadPid)
{
    bool gone = false;
    TurnLoopUntil([&] {
        if (FileNotEmpty(file) || FileNotEmpty(failure) || Exists(CancelMarkerPath))
            return true;
        gone = !CadRunning(cadPid);
        return gone;
    });
    return LibraryWaitEnd(file, failure, cadPid, gone);
}

// After an abort: until the result file is not empty, the CAD process ends
// or no point was asked for (Served, the points answered so far, stands
// still) for kLibraryStopSeconds.
void WaitForLibraryToStop(const std::string& file, int cadPid, const std::function<int()>& served)
{
    if (FileNotEmpty(file))
        return;
    QElapsedTimer quiet;
    quiet.start();
    int last = served();
    TurnLoopUntil([&] {
        const int now = served();
        if (now != last) {
            last = now;
            quiet.restart();
        }
        return FileNotEmpty(file) || !CadRunning(cadPid) || quiet.elapsed() >= kLibraryStopSeconds * 1000;
    });
}

// Until the result file is not empty, the user aborts, the server reports
// that it could not call the library (the failure file), or the CAD
// process (CadPid, 0 unknown) ends: in the modal wait window, or, with the
// cancel helper up as the run's one cancel window, unseen until its
// cancel marker appears.
TLibraryWait WaitForLibraryResult(const std::string& file, const std::string& failure, const std::string& info,
                                  int cadPid, bool helperUp)
{
    if (FileNotEmpty(file))
        return TLibraryWait::Done;
    if (FileNotEmpty(failure))
        return TLibraryWait::ServerFailed;
    if (helperUp)
        return WaitForLibraryUnseen(file, failure, cadPid);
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
    return LibraryWaitEnd(file, failure, cadPid, gone);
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

// A list's backup of a drawing, removed again at the end of the drawing's
// turn when the run did not save it and its file is as it was.
class TBackupUnlessSaved {
public:
    TBackupUnlessSaved() = default;
    ~TBackupUnlessSaved()
    {
        if (!saved_)
            RemoveBackupOfUnchanged(path_, backup_);
    }
    TBackupUnlessSaved(const TBackupUnlessSaved&) = delete;
    TBackupUnlessSaved& operator=(const TBackupUnlessSaved&) = delete;
    void Take(const std::string& path)
    {
        path_ = path;
        backup_ = BackupFile(path);
    }
    void Saved() { saved_ = true; }

private:
    std::string path_, backup_;
    bool saved_ = false;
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
    // What the run leaves in the temporary folder when it is killed goes at
    // a later start.
    TRunTempFiles runFiles(cad.CadProcessId());
    CancelMarkerPath = GetTempDir() + kCancelMarker;
    const std::string operationMarker = GetTempDir() + kOperationMarker;
    RecordRunTempFile(CancelMarkerPath);
    RecordRunTempFile(operationMarker);
    Remove(CancelMarkerPath);
    auto startCancelHelper = [&] {
        WriteFileAtomically(operationMarker, ".\r\n");
        // Full paths: the helper runs in whatever folder Dorvik was started
        // from; it ends with this process and opens over this window.
        const QRect frame = frameGeometry();
        CancelHelperUp = cad.StartCancelHelper(
            Msg("msgCadFilesTransformationInProgress", "Trwa transformacja plików CAD"), Msg("Break", "Przerwij"),
            operationMarker, CancelMarkerPath,
            {static_cast<int>(QCoreApplication::applicationPid()), frame.x(), frame.y(), frame.width(), frame.height()});
    };
    const bool acadFamily = platform == cpAutoCad || platform == cpIntelliCad;
    bool failed = false, interrupted = false, cutOff = false;
    std::string error;
    // Each drawing of the list: saved by this run, or why not ("" not told).
    const size_t rows = single ? 0 : static_cast<size_t>(list->topLevelItemCount());
    std::vector<bool> saved(rows, false);
    std::vector<std::string> reasons(rows);
    // Whatever a route raises, the markers and the link are restored below.
    try {
        if (single) {
            if (acadFamily)
                startCancelHelper();
            failed = !TransformActiveDesign();
            error = LastCadRunError;
            interrupted = LastCadRunInterrupted;
            cutOff = LastCadRunCutOff;
        } else {
            TRunLink link;
            startCancelHelper();
            const QString opening = Q(Msg("msgOpeningFile", "Otwieranie pliku") + "...");
            const QString transforming = Q(Msg("msgTransforming", "Transformowanie") + "...");
            bool cadEnded = false;
            for (int i = 0; i < list->topLevelItemCount() && !Exists(CancelMarkerPath) && !interrupted && !cadEnded;
                 ++i) {
                QTreeWidgetItem* item = list->topLevelItem(i);
                const std::string path = LocalFileName(item->text(2));
                item->setText(1, opening);
                auto failItem = [&](const std::string& why) {
                    failed = true;
                    std::string status = why.empty() ? FailedText() : FailedText() + ": " + why;
                    std::replace(status.begin(), status.end(), '\r', ' ');
                    item->setText(1, Q(status));
                    reasons[static_cast<size_t>(i)] = why;
                };
                // The copy is taken before the drawing opens, so it holds the
                // file as it was whatever the CAD program then writes; it is
                // removed only when the file is found as it was.
                TBackupUnlessSaved backup;
                if (ui->MenuItemSaveCopy->isChecked()) {
                    // An earlier backup is kept: the copy takes the first free name.
                    try {
                        backup.Take(path);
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
                cadEnded = LastCadRunCadEnded;
                if (cadEnded)
                    error = LastCadRunError;
                std::string reason;
                if (Exists(CancelMarkerPath) || interrupted) {
                    item->setText(1, Q(Msg("msgTransformationInterrupted", "Przerwano transformację")));
                    reasons[static_cast<size_t>(i)] = Msg("msgTransformationInterrupted", "Przerwano transformację");
                    interrupted = true;
                } else if (LastCadRunCutOff) {
                    // Moved whole by a run cut off before it reported: its
                    // record is gone, the drawing is saved as it is.
                    cutOff = true;
                    error = LastCadRunError;
                    std::string status = LastCadRunError;
                    std::replace(status.begin(), status.end(), '\r', ' ');
                    if (acadFamily && !cad.SaveAndCloseDrawing(path, reason)) {
                        failItem(reason);
                    } else {
                        item->setText(1, Q(status));
                        backup.Saved();
                        saved[static_cast<size_t>(i)] = true;
                    }
                } else if (!done) {
                    failItem(LastCadRunError);
                } else if (acadFamily && !cad.SaveAndCloseDrawing(path, reason)) {
                    failItem(reason);
                } else {
                    item->setText(1, Q(Msg("msgCompleted", "Gotowe")));
                    backup.Saved();
                    saved[static_cast<size_t>(i)] = true;
                }
            }
        }
    } catch (const std::exception& e) {
        failed = true;
        error = vmErrorText(e);
    }
    Remove(operationMarker);
    CancelHelperUp = false;
    activateWindow();
    raise();
    {
        TTopmostPause pause(this);
        const bool cut = interrupted || Exists(CancelMarkerPath);
        if (!cut && cutOff && (single || !failed))
            MessageDlg(Q(error), mtWarning, mbOK);
        else
            MessageDlg(Q(CadRunEndText(single, cut, failed, error, saved, reasons)),
                       !failed && !cut && !cutOff ? mtInformation : mtWarning, mbOK);
    }
    Remove(CancelMarkerPath);
}

std::string TDorvikFrm::CadRunEndText(bool single, bool cut, bool failed, const std::string& error,
                                      const std::vector<bool>& saved, const std::vector<std::string>& reasons) const
{
    const int total = single ? 1 : static_cast<int>(saved.size());
    // Every drawing this run did not save, also one it did not reach.
    std::vector<std::string> notTransformed;
    for (size_t i = 0; !single && i < saved.size(); ++i) {
        if (saved[i])
            continue;
        const std::string name = FileNameOf(LocalFileName(ui->ListViewDGN->topLevelItem(static_cast<int>(i))->text(2)));
        notTransformed.push_back(reasons[i].empty() ? name : name + ": " + reasons[i]);
    }
    std::string text;
    if (cut)
        text = CadRunCutText(LastCadRunChanged);
    else if (failed)
        text = error.empty() ? FailedText() : FailedText() + "\r" + error;
    else
        return Msg("msgTransformationCompleted", "Transformacja zakończona");
    if (!single)
        text += "\r" + CadListNotTransformedText(notTransformed, total);
    return text;
}

bool TDorvikFrm::TransformActiveDesign()
{
    TRunFlag runs(DrawingTransformationRuns);
    LastCadRunError.clear();
    LastCadRunInterrupted = false;
    LastCadRunChanged = -1;
    LastCadRunCutOff = false;
    LastCadRunCadEnded = false;
    PointServiceFailures = 0;
    PointServiceAnswered = 0;
    TCadLinkCalls& cad = CadLinkCalls();
    bool done = false;
    try {
        TRunLink link;
        const int platform = cad.Platform();
        const TCadRouteInfo info = cad.RouteInfo();
        const bool dwg = platform == cpAutoCadR14 || platform == cpAutoCad || platform == cpIntelliCad;
        const TDrawingRun current = CurrentDrawingRun();
        const int cadPid = cad.CadProcessId();
        // A program that ended meanwhile ends the run: no other route or
        // closing step is tried on its drawing, nothing looks for another
        // program. What the route said follows.
        auto cadEnded = [&] {
            if (CadRunning(cadPid))
                return false;
            const std::string ended =
                Msg("msgCadProgramEnded", "Program CAD zakończył działanie lub przestał odpowiadać");
            if (LastCadRunError.rfind(ended, 0) != 0)
                LastCadRunError = LastCadRunError.empty() ? ended : ended + "\r" + LastCadRunError;
            LastCadRunCadEnded = true;
            return true;
        };
        // A drawing that carries an interrupted walk is finished by the
        // walker (here or in-host), which knows its marks, and only by the
        // same transformation; one whose marks are left to remove goes to
        // the walker too, which removes them; one marked complete was
        // moved whole by a run cut off before it reported: no route moves
        // it again. MicroStation's walker is the object model's from 10 on.
        bool recorded = false;
        TDrawingRun before;
        const bool walked = dwg || (platform == cpMicroStation8 && info.MsVersion >= 10);
        const bool keeps = walked && info.UseAxAuto;
        if (keeps) {
            cad.GetCadObjects();
            try {
                recorded = cad.RecordedDrawingRun(before);
            } catch (const std::exception&) {
                if (cadEnded())
                    return false;
                throw;
            }
            if (cadEnded())
                return false;
            if (recorded && before.Key != current.Key) {
                LastCadRunError = DrawingRunInterruptedText(before);
                return false;
            }
        }
        LastCadRunCutOff = recorded && before.Stage != TRunStage::Walking;
        bool dispatched = LastCadRunCutOff && before.Stage == TRunStage::Complete;
        done = dispatched;
        double godx = 0, gody = 0;
        if (!dispatched && InHostRouteAllowed(platform, info.MsVersion) && cad.TestServer())
            done = TransformByInHostLibrary(dispatched);
        if (cadEnded())
            return false;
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
            if (cadEnded())
                return false;
        }
        // The record the walk marked complete stays in the drawing through
        // the closing steps, which follow the drawing whichever route moved
        // it (the in-host library too): none after a failed route.
        TDrawingRun run;
        const bool complete = keeps && cad.RecordedDrawingRun(run) && run.Key == current.Key &&
                              run.Stage == TRunStage::Complete;
        done = done && PointServiceFailures == 0;
        if (!dwg && done) {
            if (platform == cpMicroStation8 && ui->CheckBoxProcessImages->isChecked())
                done = TeransformActiveDgnRasters(godx, gody, complete ? &run : nullptr);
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
        // The run's result is in: the record goes just before the report.
        if (complete) {
            try {
                cad.RemoveRecordedDrawingRun();
            } catch (const std::exception&) {
            }
        }
        if (LastCadRunCutOff) {
            const std::string text = DrawingRunCutOffText(before);
            LastCadRunError = LastCadRunError.empty() ? text : text + "\r" + LastCadRunError;
            done = false;
        }
    } catch (const std::exception& e) {
        // A failure, whatever the record said; a record left is met again.
        LastCadRunError = vmErrorText(e);
        LastCadRunCutOff = false;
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
    RecordRunTempFile(result);
    RecordRunTempFile(failure);
    Remove(result);
    WriteLibraryParamFile(FileNameOf(P));
    const int cadPid = cad.CadProcessId();
    // Not awaited in the send: the library may start only after it, and
    // this wait, with its window and abort, covers the whole walk.
    TDllRequest request = cad.RunDllFunc("DorvikLib", "TransformActiveDesign", FileNameOf(P));
    Dispatched = request.Sent;
    bool done = false;
    if (Dispatched) {
        const TLibraryWait wait = WaitForLibraryResult(result, failure, ProgressText(), cadPid, CancelHelperUp);
        LastCadRunInterrupted = wait == TLibraryWait::Aborted;
        if (wait == TLibraryWait::Aborted) {
            // The library stops at the cancel marker and still answers; the
            // drawing is then only partly transformed. One abort ends the
            // run: the rest is waited for unseen, within a bound.
            const bool markerMade = !Exists(CancelMarkerPath) && WriteFileAtomically(CancelMarkerPath, ".\r\n");
            WaitForLibraryToStop(result, cadPid, [this] { return PointServiceAnswered + PointServiceFailures; });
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
        LastCadRunChanged = answer.Changed;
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
    LastCadRunChanged = LastDwgWalkChangedEntities();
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
    RecordRunTempFile(param);
    RecordRunTempFile(LibraryResultFileName(param));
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
    const std::string macro = "ThisDrawing.Transform";
    if (cad.RunVbaMacro(macro) != 1) {
        LastCadRunError = FormatMessageText(Msg("msgVbaMacroNotRun", "Nie można uruchomić makra VBA %s (%s): "
                                                                     "żaden obiekt rysunku nie został zmieniony."),
                                            {macro, cad.LastVbaMacroError()});
        return false;
    }
    const TLibraryResult answer = ReadLibraryResultFile(param);
    if (!answer.Present) {
        LastCadRunError = FormatMessageText(Msg("msgVbaMacroNoAnswer", "Makro VBA %s nie zapisało wyniku: "
                                                                       "nie wiadomo, które obiekty rysunku zmieniło."),
                                            {macro});
        return false;
    }
    if (answer.Left.Count > 0 || answer.Wrong.Count > 0)
        LastCadRunError = WalkOutcomeText(answer.Left, answer.Wrong);
    if (!answer.Stopped.empty()) {
        const std::string why = FormatMessageText(Msg("msgVbaMacroStopped", "Makro VBA przerwało transformację: %s"),
                                                  {answer.Stopped});
        LastCadRunError = LastCadRunError.empty() ? why : LastCadRunError + "\r" + why;
    }
    LastCadRunChanged = answer.Changed;
    return answer.Transformed;
}

bool TDorvikFrm::TransformActiveDGN10()
{
    TCadLinkCalls& cad = CadLinkCalls();
    TRunLink link;
    cad.GetCadObjects();
    if (!cad.RouteInfo().UseAxAuto)
        return false;
    // A walk ended by an error names what it left and found wrong before it.
    bool done = false;
    std::string error;
    try {
        done = cad.TransformDgn(WalkOptions(), ProgressText() + "...", TransformPointCallback);
    } catch (const std::exception& e) {
        error = vmErrorText(e);
    }
    const std::string outcome = WalkOutcomeText(LastDgnWalkLeftEntities(), LastDgnWalkWrongEntities());
    if (!done)
        LastCadRunError = outcome.empty() ? error : error.empty() ? outcome : outcome + "\r" + error;
    return done;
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

bool TDorvikFrm::TeransformActiveDgnRasters(double godx, double gody, TDrawingRun* Run)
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
    std::string why;  // each reference found elsewhere, on a line of its own
    const std::string kind = DgnElementKind(90);
    const int count = cad.RasterReferenceCount();
    for (int i = Run ? Run->Rasters + 1 : 1; i <= count; ++i) {
        // A fit a killed run recorded may have landed: its placement is
        // written again, never a fit from where it put the reference.
        const bool resumed = Run && Run->Fitting == i;
        TRasterReference fitted = resumed ? Run->FittingTo : TRasterReference{};
        if (!resumed && !FitRasterReference(cad.GetRasterReference(i), point, godx, gody, fitted)) {
            left.Add(kind);
        } else {
            if (Run && !resumed) {
                Run->Fitting = i;
                Run->FittingTo = fitted;
                cad.WriteRecordedDrawingRun(*Run);
            }
            // Read back: a write the program did not take raises.
            try {
                cad.SetRasterReference(i, fitted);
            } catch (const std::exception& e) {
                wrong.Add(kind);
                why += "\r" + vmErrorText(e);
            }
        }
        if (Run) {
            // A kill after this fits only the references after it again.
            Run->Rasters = i;
            Run->Fitting = 0;
            cad.WriteRecordedDrawingRun(*Run);
        }
    }
    if (left.Count == 0 && wrong.Count == 0)
        return true;
    const std::string text = WalkOutcomeText(left, wrong) + why;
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

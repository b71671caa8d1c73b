#pragma once
// The main window TDorvikFrm: four tabs, menus, options, task files and
// the start-up and close-down of the window.
#include "app/AppLanguage.h"
#include "app/FileTransform.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ui { class TDorvikFrm; }
class QAction;
class QMenu;
class QTreeWidget;
class QObject;
class TOpenDialogEx;
class TSaveDialogEx;
class TCoordTable;
struct TWindowMessage;
struct TWalkOptions;
struct TDrawingRun;

// Module state of the main window's unit, one instance for the program's life.
extern std::string HelpFilePath;
extern bool BatchRunDone;
// Exit status of a command-line run: 0 when its last transformation ran
// and wrote its file, 1 when the set-up failed or the transformation raised.
extern int BatchExitStatus;
// The transformation method: 0 between systems, else the method combo's index + 1.
extern int TransformMethod;
// The set-up summary of the last transformation set-up.
extern std::string SetupSummary;
// Full path of the cancel marker of a drawing transformation.
extern std::string CancelMarkerPath;
class TDorvikFrm;
// The one main window (null while none exists).
extern TDorvikFrm* DorvikFrm;
// The walkers' point callback: TransformPoint of the main window; raises
// EPointNotTransformed for a point it cannot transform (or without a window).
void TransformPointCallback(double xp, double yp, double& xw, double& yw);

void DorvikMainStartup();
void DorvikMainShutdown();

// What ControlsUpdate needs of the CAD link: its platform code (0 none yet)
// and the MicroStation version (0 when none read yet). The CAD link installs
// its reader; without one both are 0.
struct TCadLinkView {
    int Platform = 0;
    int MsVersion = 0;
};
using TCadLinkViewReader = std::function<TCadLinkView()>;
void SetCadLinkViewReader(TCadLinkViewReader reader);
TCadLinkView CurrentCadLinkView();

// Key of a tab's client height in section "PageSize" ("Page1Height") and its default.
std::string PageHeightKey(int tabIndex);
int DefaultPageHeight(int tabIndex);

// The fixed part of a task file name: "_new.tr_" beside the program.
std::string NewTaskTemplatePath();

// The first showing's steps that need no window: "Languages.ini" (the
// language and the help file), Qt's translations, the Polish dialog
// captions and the translator's language file; true when that file exists
// and was set.
bool ReadProgramLanguage();

// A command-line value without its enclosing single quotes (doubled inner
// quotes made single); a value without a leading quote stays as it is.
std::string DequoteArgument(const std::string& value);

class TDorvikFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TDorvikFrm(QWidget* parent = nullptr);
    ~TDorvikFrm() override;

    // The generated form: every control under its component name.
    Ui::TDorvikFrm* ui;

    // Pop-up menus and their items (built in code: Qt forms hold no pop-ups).
    QMenu* PopupMenu1 = nullptr;
    QAction* MenuItemTblSelectPoint = nullptr;
    QAction* MenuItemTblSelectAll = nullptr;
    QAction* MenuItemTblDeselectAll = nullptr;
    QAction* MenuItemTblIInvertSelection = nullptr;
    QAction* MenuItemTblSelectByRectOnDrawing = nullptr;
    QAction* MenuItemTblDeleteSelected = nullptr;
    QAction* MenuItemTblGetCPfromDesign = nullptr;
    QAction* MenuItemTblImportCSV = nullptr;
    QAction* MenuItemTblEksportCSV = nullptr;
    QAction* MenuItemTblAttachCoordinates = nullptr;
    QAction* MenuItemTblShowPointsTable = nullptr;
    QAction* MenuItemImportSrcAndDstCoords = nullptr;
    QMenu* PopupMenuListViewDGN = nullptr;
    QAction* MenuItemDgnSelectAll = nullptr;
    QAction* MenuItemDgnInvertSelection = nullptr;
    QAction* MenuItemDgnDeleteSelected = nullptr;
    QMenu* PopupMenuListViewTXT = nullptr;
    QAction* MenuItemTxtSelectAll = nullptr;
    QAction* MenuItemTxtInvertSelection = nullptr;
    QAction* MenuItemTxtDeleteSelected = nullptr;
    QMenu* PopupMenuRecognizeSystem1 = nullptr;
    QAction* MenuItemRecognizeProjByTXT = nullptr;
    QAction* MenuItemRecognizeProjByDrawing = nullptr;

    // File dialogs owned by the window.
    TOpenDialogEx* OpenDialogEx1 = nullptr;
    TSaveDialogEx* SaveDialogEx1 = nullptr;
    TOpenDialogEx* OpenDialogPoints = nullptr;
    TOpenDialogEx* OpenDialogDgns = nullptr;

    // The attached coordinate database (null until the first attach).
    TCoordTable* CoordTable = nullptr;

    // The calculator must set up before its next computation.
    bool NeedCalc = true;
    // The last TransformPoint produced geographic degrees.
    bool ToDeg = false;

    // Task files.
    const std::string& activefilepath() const { return factivefilepath; }
    void Setactivefilepath(const std::string& fp);
    void ReadFile(const std::string& path);
    // Raises EDorvikError when the file cannot be written (the old file then stays).
    void SaveFile(const std::string& path);
    // The unsaved-changes question; True when the caller may go on.
    bool SaveProject();
    // The eleven controls a task file holds, in their stored order.
    std::vector<QObject*> TaskControls() const;
    // True when the controls hold what the task file holds, the grid's
    // residuals aside.
    bool TaskMatchesFile(const std::string& path) const;

    void ControlsUpdate();
    void FillProjectionCombos();
    // The "Korekty globalne" box takes effect only while shown, enabled and checked.
    bool GlobalCorrectionsOn() const;
    // Enables the global-correction box when a built-in 1965 system is chosen,
    // otherwise disables and unchecks it.
    void UpdateGlobalCorrectionBox();

    // Dropped files, in the order given (WMDropFiles).
    void WMDropFiles(const std::vector<std::string>& files);
    // Adds a file to a list as name, empty status and full path.
    static void AddFileToList(QTreeWidget* list, const std::string& path);
    // A file list's pop-up commands; deleting goes from the last item to the first.
    static void SelectAllListItems(QTreeWidget* list);
    static void InvertListSelection(QTreeWidget* list);
    static void DeleteSelectedListItems(QTreeWidget* list);

    // The client area's height (the page control's), and setting it.
    int ClientHeight() const;
    void SetClientHeight(int height);
    // The least client height at which the drawing list of the current tab
    // keeps its rows (0 when it is not shown).
    int DrawingListClientHeight() const;
    bool StayOnTop() const;
    void ApplyStayOnTop(bool onTop);

    // Command-line run of the transformation switches (arguments without
    // the program's own path).
    void HandleCommandLine(const std::vector<std::string>& args);
    // The file-transformation context of the current set-up.
    TFileTransformContext FileTransformContext();

    // ---- Implemented with the features they belong to ----
    bool CheckTransformSetup();
    // False when the point cannot be transformed (the outputs are then (0, 0)).
    bool TransformPoint(double xp, double yp, double& xw, double& yw);
    // Writes a control point into the first empty row of CalGrd.
    void AddControlPoint(double xp, double yp, double xw, double yw);
    // One command-line transformation of srcPath into dstPath: True when
    // the set-up succeeded and the transformation ran without raising.
    bool BatchTransformFile(const std::string& srcPath, const std::string& dstPath);
    // Runs when the window closes: frees the attached coordinate table,
    // then the quiet update check.
    void FreeCoordinateTable();
    void CheckUpdatesOnClose();
    // The coordinate-system list dialog; True when the user changed the list.
    bool ShowProjections();
    // The point service (WM_COPYDATA of the main window's session window):
    // 1 when a reply was delivered, else 0.
    std::intptr_t WMCopyData(const TWindowMessage& message);
    // Its many-point request (PointBatchServiceCode), each point counted.
    std::intptr_t AnswerPointBatchRequest(const TWindowMessage& message);
    // Writes LibraryParamFile under name in the temporary folder from the
    // CAD tab's options; raises EDorvikError when it cannot be written.
    void WriteLibraryParamFile(const std::string& name);
    // A drawing transformation runs: only then does the point service answer.
    bool DrawingTransformationRuns = false;
    // Points the service answered as not transformable since the current
    // drawing's transformation began.
    int PointServiceFailures = 0;
    // Points it answered with a transformed point meanwhile.
    int PointServiceAnswered = 0;

    // ---- The drawing transformation (DorvikCadRun.cpp) ----
    // The drawing active in the CAD program by the best route, then the
    // optional steps. True when the drawing was transformed; a route that
    // raises counts as failed (its text in LastCadRunError).
    bool TransformActiveDesign();
    // The routes: True when the drawing was transformed.
    bool TransformActiveDWG();
    bool TransformActiveDWGvba();
    bool TransformActiveDGN10();
    bool TransformActiveDGN78(double& godx, double& gody);
    // MicroStation raster references fitted to the transformation; with
    // Run (the model's record) those it counts as fitted are skipped and
    // each one fitted is counted in it. False, with the counts in
    // LastCadRunError, when a reference could not be fitted or reads back
    // elsewhere than it was put.
    bool TeransformActiveDgnRasters(double godx, double gody, TDrawingRun* Run = nullptr);
    // Rewrites the existing world files of the drawing's rasters; the
    // number of existing ones that could not be rewritten (a raster whose
    // placement could not be read among them).
    int UpdateRasterWorldFiles();
    // The message at the end of a run from the CAD tab: completed, cut off
    // half-way (with what the route changed) or failed; a list's with the
    // count of its drawings not saved and why (by row: saved, the reason;
    // neither for a drawing not reached).
    std::string CadRunEndText(bool single, bool cut, bool failed, const std::string& error,
                              const std::vector<bool>& saved, const std::vector<std::string>& reasons) const;
    // The error that ended the last drawing's route, empty when none.
    std::string LastCadRunError;
    // The user aborted the last drawing's in-host wait: the library stopped
    // where it was, the drawing is partly transformed.
    bool LastCadRunInterrupted = false;
    // Entities the last drawing's route changed (also when it stopped on
    // its way); -1 when the route does not tell.
    int LastCadRunChanged = -1;
    // The cancel helper is up beside the run: it is the run's one cancel
    // window, so the in-host wait shows none of its own.
    bool CancelHelperUp = false;
    // The last drawing was moved whole by an earlier run cut off before it
    // reported: nothing moved again, its text in LastCadRunError.
    bool LastCadRunCutOff = false;
    // The CAD program ended during the last drawing's run: the run ends
    // there, its text in LastCadRunError.
    bool LastCadRunCadEnded = false;
    // The CAD link's start-up hooks of the show handler.
    // Records the program folder in the registry.
    void RegisterProgram();

public slots:
    // This window.
    void ControlsUpdateSlot() { ControlsUpdate(); }
    void PageControl1Change(int index);
    void MenuItemNewTransformationTaskClick();
    void MenuItemOpenTransformationTaskClick();
    void MenuItemSaveTransformationTaskClick();
    void MenuItemSaveTransformationTaskAsClick();
    void MenuItemCloseClick();
    void MenuItemToolsPopup();
    void MenuItemManageProjectionsClick();
    void MenuItemSaveCopyClick();
    void MenuItemStayOnTopClick();
    void MenuItemCadSetupClick();
    void MenuItemHelp1Click();
    void ButtonMoreOptionsClick();
    void ListViewDGNContextMenu(const QPoint& pos);
    void ListViewTXTContextMenu(const QPoint& pos);

    // Transformation set-up, calculator and control-point grid.
    void ComboBoxProj1Change();
    void ButtonCalculateTransformationClick();
    void ButtonGetPointClick();
    // The user's point in the drawing for the grid's current column (Dest:
    // a destination column); False when there is no CAD or no point.
    bool PickPointForGridColumn(bool& Dest, double& X, double& Y, double& Z);
    void ButtonGetPointFromTableClick();
    void ButtonZoomToPointClick();
    void ButtonFindPointByClickingClick();
    void MenuItemSwapProjectionsClick();
    void MenuItemTblSelectPointClick();
    void MenuItemTblSelectAllClick();
    void MenuItemTblDeselectAllClick();
    void MenuItemTblIInvertSelectionClick();
    void MenuItemTblSelectByRectOnDrawingClick();
    void MenuItemTblDeleteSelectedClick();
    void MenuItemTblImportCSVClick();
    void MenuItemTblEksportCSVClick();
    void MenuItemTblGetCPfromDesignClick();
    void ButtonCalcClick();
    // Empties the calculator's result fields.
    void ClearCalculatorResults();
    void ButtonGetPoint2Click();
    void ButtonZoomToPoint2Click();
    // Text and DXF files, clipboard, recognition.
    void BtnAddFilesTXTClick();
    void BtnClearFilesTXTClick();
    void BtnTransformTxtNowClick();
    void MenuItemTxtSelectAllClick();
    void MenuItemTxtInvertSelectionClick();
    void MenuItemTxtDeleteSelectedClick();
    void MenuItemTransformClipboardClick();
    void ButtonRecognizeProjectionClick();
    void MenuItemRecognizeProjByTXTClick();
    void MenuItemRecognizeProjByDrawingClick();
    // Drawing transformation.
    void BtnAddFilesCADClick();
    void BtnClearFilesCADClick();
    void BtnTransformCadNowClick();
    void MenuItemDgnSelectAllClick();
    void MenuItemDgnInvertSelectionClick();
    void MenuItemDgnDeleteSelectedClick();
    // Point tables.
    void MenuItemTblAttachCoordinatesClick();
    void MenuItemTblShowPointsTableClick();
    void MenuItemImportSrcAndDstCoordsClick();
    // The grid is about to select (ACol, ARow): fills a point's coordinates
    // from the database when its number was typed in the cell being left.
    void CalGrdSelectCell(int ACol, int ARow);
    // Update check and about box.
    void MenuItemCheckUpdatesClick();
    void MenuItemAboutClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormActivate();
    void ApplyMessageTexts();
    // The header row of CalGrd from its message keys.
    void ApplyGridHeaderTexts();
    void BuildPopupMenus();
    void ConnectHandlers();
    void SelectProjectionByName(class QComboBox* combo, const std::string& name);
    std::string SelectedProjection(const class QComboBox* combo) const;

    // The in-host library's route: True when the library was asked
    // (Dispatched) and reported the drawing transformed.
    bool TransformByInHostLibrary(bool& Dispatched);
    // The walkers' options from the check boxes.
    TWalkOptions WalkOptions() const;
    // The transformation set up, as the drawing's record of a walk names it.
    TDrawingRun CurrentDrawingRun() const;

    std::string factivefilepath;
    bool fShown = false;
    bool fClosed = false;
    int fPageIndex = 0;
    // The calculator has computed (or tried to) at least once.
    bool fCalcTried = false;
};

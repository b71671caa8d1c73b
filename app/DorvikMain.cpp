// TDorvikFrm: creation, first showing, texts, controls, tabs and options.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/AppIdentity.h"
#include "app/DorvikIcons.h"
#include "app/DorvikTopmost.h"
#include "app/FileTransform.h"
#include "app/QtTranslations.h"
#include "app/TransformSetup.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSettings.h"
#include "engine/BuiltIn.h"
#include "engine/ProjList.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/IniFile.h"
#include "foundation/NvLang.h"
#include "foundation/ProgramArgs.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/DlgResources.h"
#include "foundation/gui/FormState.h"
#include "foundation/gui/NvGrid.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/ValEdit.h"
#include "foundation/gui/Win2kdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>

// An empty path means there is no help. MenuItemHelp1Click then does nothing. ReadProgramLanguage
// keeps the path only when the file exists.
std::string HelpFilePath;
// Once this is true, FormShow stops before the settings and combo set-up, FormActivate queues a
// close, and FormCloseQuery lets the window close without calling SaveProject.
bool BatchRunDone = false;
int BatchExitStatus = 0;
// ControlsUpdate sets this. It is 0 for a transformation between coordinate systems, and 1 + the
// method combo's index when working from points: 1 for Helmert through 5 for bilinear. If neither
// radio button is checked, the previous value stays.
int TransformMethod = 0;
std::string SetupSummary;
std::string CancelMarkerPath;
// Points to the first form constructed. Only that form's destructor sets it back to null.
TDorvikFrm* DorvikFrm = nullptr;

// An empty reader means no view is available. CurrentCadLinkView then returns a value-initialised
// view.
static TCadLinkViewReader gCadLinkViewReader;

// Resets the shared state before any form exists and routes engine messages to message dialogs: an
// error kind gets an error box, every other kind an information box. DorvikMainShutdown removes
// the handler before the seams it may rely on.
void DorvikMainStartup()
{
    HelpFilePath.clear();
    BatchRunDone = false;
    BatchExitStatus = 0;
    AppLanguageName = "Polski";
    InstallWindowSeams();
    SetEngineMessageHandler([](TEngineMessageKind kind, const std::string& text) {
        MessageDlg(QString::fromStdString(text), kind == mkError ? mtError : mtInformation, mbOK);
    });
}

void DorvikMainShutdown()
{
    SetEngineMessageHandler(nullptr);
    RemoveWindowSeams();
    HelpFilePath.clear();
    SetupSummary.clear();
    CancelMarkerPath.clear();
}

void SetCadLinkViewReader(TCadLinkViewReader reader)
{
    gCadLinkViewReader = std::move(reader);
}

TCadLinkView CurrentCadLinkView()
{
    return gCadLinkViewReader ? gCadLinkViewReader() : TCadLinkView{};
}

std::string PageHeightKey(int tabIndex)
{
    // For example, tab 2 gives the key "Page2Height" in the "PageSize" section.
    return "Page" + std::to_string(tabIndex) + "Height";
}

int DefaultPageHeight(int tabIndex)
{
    // Tabs 1 and 2 default to 329 pixels and every other tab to 249. PageControl1Change uses these
    // values only when no height is stored.
    return (tabIndex == 1 || tabIndex == 2) ? 329 : 249;
}

std::string NewTaskTemplatePath()
{
    // The name is appended directly to ProgramDir's text, with no separator added here.
    return ProgramDir() + "_new.tr_";
}

// Returns the translation of key, or the given Polish text when there is none.
static QString Msg(const char* key, const char* polishDefault)
{
    return Q(GetTranslatedMessage(key, polishDefault));
}

static bool FileExists(const std::string& path)
{
    // The error_code overload makes a missing or unreadable path return false instead of throwing.
    // An empty path is rejected before the file system is asked.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// ---------------------------------------------------------------------------

TDorvikFrm::TDorvikFrm(QWidget* parent) : QMainWindow(parent), ui(new Ui::TDorvikFrm)
{
    // Only the first form becomes the global instance. A later form leaves it unchanged.
    if (!DorvikFrm)
        DorvikFrm = this;
    {
        // The loading guard lives only for this block, so setupUi and the precision changes both
        // run while it exists.
        TValEdit::TFormLoading loading;
        ui->setupUi(this);
        for (TValEdit* edit : {ui->ValEditMsGlobalOriginX, ui->ValEditMsGlobalOriginY,
                               ui->ValEditXp, ui->ValEditYp})
            edit->SetPrecision(-1);
    }
    // The client area at creation.
    resize(620, 262 + menuBar()->sizeHint().height());
    // These initial values are set before ConnectHandlers runs, so none of them triggers
    // PageControl1Change, ClearCalculatorResults or ControlsUpdateSlot.
    ui->PageControl1->setCurrentIndex(0);
    // The GetPoint and ZoomToPoint pictures appear twice, once for each page that has those
    // buttons.
    const std::pair<QToolButton*, TToolPicture> pictures[] = {
        {ui->ButtonGetPoint, TToolPicture::GetPoint},
        {ui->ButtonGetPointFromTable, TToolPicture::GetPointFromTable},
        {ui->ButtonZoomToPoint, TToolPicture::ZoomToPoint},
        {ui->ButtonFindPointByClicking, TToolPicture::FindPoint},
        {ui->ButtonCalculateTransformation, TToolPicture::Calculate},
        {ui->ButtonMoreOptions, TToolPicture::MoreOptions},
        {ui->ButtonGetPoint2, TToolPicture::GetPoint},
        {ui->ButtonZoomToPoint2, TToolPicture::ZoomToPoint},
    };
    for (const auto& [button, picture] : pictures)
        button->setIcon(ToolPicture(picture));
    // The page control alone decides how low the window may be made: the
    // stored tab heights must apply whatever the contents ask for.
    ui->PageControl1->setMinimumSize(200, 120);
    // These start hidden. ControlsUpdate later shows each one according to the radio buttons and
    // check boxes that govern it.
    ui->PanelCp->setVisible(false);
    ui->ValEditMsGlobalOriginX->setVisible(false);
    ui->ValEditMsGlobalOriginY->setVisible(false);
    ui->ListViewDGN->setVisible(false);
    // An index of -1 means no selection, and SelectedProjection returns an empty name for it.
    ui->ComboBoxProj1->setCurrentIndex(-1);
    ui->ComboBoxProj2->setCurrentIndex(-1);
    ui->ComboBoxTransMet->setCurrentIndex(-1);

    TNvGrid* grid = ui->CalGrd;
    grid->SetColCount(10);
    grid->SetRowCount(2);
    grid->SetRowIndexDisplay(true);
    grid->SetRowSelectionDisplayMode(2);
    grid->SetRowCountChanging(true);
    // Each title starts with a type prefix ("t   l" or "f3   ") before the caption.
    // ApplyGridHeaderTexts rebuilds the same prefixes around the translated captions, so the two
    // lists must stay in step.
    grid->SetNaglowek({"t   ll.p.", "t   lNumer p.", "f3   Xp", "f3   Yp", "t   lNumer w.",
                       "f3   Xw", "f3   Yw", "f3   odch. X", "f3   odch. Y", "f3   odch. XY"});
    // Columns fit their title and coordinates, at least these widths.
    const int widths[10] = {34, 64, 75, 76, 64, 75, 77, 49, 53, 52};
    // There is one minimum width per column, in the same order as the titles above.
    for (int c = 0; c < 10; ++c)
        grid->SetColMinWidth(c, widths[c]);

    // The information memos show their three lines whole.
    for (QPlainTextEdit* memo : {ui->MemoCadTransInfo, ui->MemoTxtTransInfo}) {
        // Three line spacings plus both frames, both document margins and 2 pixels. For example,
        // spacing 16, frame 1 and margin 4 give 48 + 2 + 8 + 2 = 60. Setting the minimum and
        // maximum to the same value fixes the height.
        const int h = memo->fontMetrics().lineSpacing() * 3 + 2 * memo->frameWidth() +
                      int(2 * memo->document()->documentMargin()) + 2;
        memo->setMinimumHeight(h);
        memo->setMaximumHeight(h);
    }
    for (QTreeWidget* list : {ui->ListViewDGN, ui->ListViewTXT}) {
        // Both file lists get the same widths for the columns name, status and full path.
        list->setColumnWidth(0, 100);
        list->setColumnWidth(1, 60);
        list->setColumnWidth(2, 360);
        // The status column is narrow: its whole text is the item's tip.
        connect(list, &QTreeWidget::itemChanged, list, [](QTreeWidgetItem* item, int column) {
            // setToolTip raises itemChanged again. The inequality makes that second call stop,
            // because the texts then match, so the handler does not recurse.
            if (column == 1 && item->toolTip(1) != item->text(1))
                item->setToolTip(1, item->text(1));
        });
    }
    // A drawing's status carries the CAD program's reason: the column fits it.
    ui->ListViewDGN->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The drawing list shows a few whole rows; the window grows for them.
    {
        QTreeWidget* list = ui->ListViewDGN;
        // A row is the larger of the font height plus 4 and the icon height. For example, header
        // 24, row 18, frame 1 and scroll bar 17 give 24 + 90 + 2 + 17 = 133.
        const int row = std::max(list->fontMetrics().height() + 4, list->iconSize().height());
        list->setMinimumHeight(list->header()->sizeHint().height() + 5 * row + 2 * list->frameWidth() +
                               list->horizontalScrollBar()->sizeHint().height());
    }

    SetControlClass(ui->CalGrd, "TNvGrid");
    for (QObject* o : std::initializer_list<QObject*>{ui->RadioButtonTtProj, ui->RadioButtonTtPoints})
        SetControlClass(o, "TRadioButton");
    for (QObject* o : std::initializer_list<QObject*>{ui->CheckBoxGlobCor, ui->CheckBoxHausbrandt,
                                                      ui->CheckBoxMsSetGlobalOrigin,
                                                      ui->CheckBoxProcessXrefs,
                                                      ui->CheckBoxProcessImages})
        SetControlClass(o, "TCheckBox");
    SetControlClass(ui->ValEditMsGlobalOriginX, "TValEdit");
    SetControlClass(ui->ValEditMsGlobalOriginY, "TValEdit");
    SetControlClass(ui->ComboBoxTransMet, "TComboBox");

    // The dialogs have the window as parent but are also deleted explicitly in the destructor.
    OpenDialogEx1 = new TOpenDialogEx(this);
    SaveDialogEx1 = new TSaveDialogEx(this);
    // The cast treats the save dialog as its open-dialog base, so both share the .tra extension
    // and the "description|pattern" filter.
    for (TOpenDialogEx* d : {OpenDialogEx1, static_cast<TOpenDialogEx*>(SaveDialogEx1)}) {
        d->DefaultExt = "tra";
        d->Filter = "Zadanie transformacji (*.tra)|*.tra";
    }
    // Only saving asks before overwriting, and only the drawing dialog allows several files to be
    // chosen.
    SaveDialogEx1->Options |= ofOverwritePrompt;
    OpenDialogPoints = new TOpenDialogEx(this);
    OpenDialogDgns = new TOpenDialogEx(this);
    OpenDialogDgns->Options |= ofAllowMultiSelect;

    // The popup actions must exist before ConnectHandlers connects them, and FormCreate runs last
    // on the finished window.
    BuildPopupMenus();
    ConnectHandlers();
    FormCreate();
}

TDorvikFrm::~TDorvikFrm()
{
    // The global is cleared only if it points to this form, so destroying a second form leaves the
    // first one registered.
    if (DorvikFrm == this)
        DorvikFrm = nullptr;
    // The grid callbacks capture this, so they are removed before the coordinate table and the
    // widgets are torn down.
    ui->CalGrd->Data().OnSelectCell = nullptr;
    ui->CalGrd->Data().OnCellChanged = nullptr;
    FreeCoordinateTable();
    delete OpenDialogEx1;
    delete SaveDialogEx1;
    delete OpenDialogPoints;
    delete OpenDialogDgns;
    // ui is deleted last because the steps above still reach widgets through it.
    delete ui;
}

void TDorvikFrm::BuildPopupMenus()
{
    // Each action is owned by the window and gets the member's own name as its object name.
    auto add = [this](QMenu* menu, QAction*& item, const char* name, const QString& caption) {
        item = new QAction(caption, this);
        item->setObjectName(QLatin1String(name));
        menu->addAction(item);
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    add(PopupMenu1, MenuItemTblSelectPoint, "MenuItemTblSelectPoint", "Zaznacz punkt");
    // F5 selects a point in the grid.
    MenuItemTblSelectPoint->setShortcut(QKeySequence(Qt::Key_F5));
    add(PopupMenu1, MenuItemTblSelectAll, "MenuItemTblSelectAll", "Zaznacz wszystkie");
    add(PopupMenu1, MenuItemTblDeselectAll, "MenuItemTblDeselectAll", "Odznacz wszystkie");
    add(PopupMenu1, MenuItemTblIInvertSelection, "MenuItemTblIInvertSelection", "Odwróć zaznaczenie");
    add(PopupMenu1, MenuItemTblSelectByRectOnDrawing, "MenuItemTblSelectByRectOnDrawing",
        "Zaznacz wskazując prostokątem na rysunku");
    add(PopupMenu1, MenuItemTblDeleteSelected, "MenuItemTblDeleteSelected", "Usuń zaznaczone");
    PopupMenu1->addSeparator();
    add(PopupMenu1, MenuItemTblGetCPfromDesign, "MenuItemTblGetCPfromDesign",
        "Pobierz z linii (jak w Vostrelu)");
    PopupMenu1->addSeparator();
    add(PopupMenu1, MenuItemTblImportCSV, "MenuItemTblImportCSV", "Import CSV...");
    add(PopupMenu1, MenuItemTblEksportCSV, "MenuItemTblEksportCSV", "Eksport CSV...");
    PopupMenu1->addSeparator();
    add(PopupMenu1, MenuItemTblAttachCoordinates, "MenuItemTblAttachCoordinates",
        "Podłącz bazę współrzędnych...");
    add(PopupMenu1, MenuItemTblShowPointsTable, "MenuItemTblShowPointsTable",
        "Wyświetl bazę współrzędnych");
    // Showing the points table starts disabled.
    MenuItemTblShowPointsTable->setEnabled(false);
    add(PopupMenu1, MenuItemImportSrcAndDstCoords, "MenuItemImportSrcAndDstCoords",
        "Import współrzędnych z dwóch plików...");
    // The grid's own shortcut works while the grid has the focus.
    addAction(MenuItemTblSelectPoint);
    MenuItemTblSelectPoint->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui->CalGrd->addAction(MenuItemTblSelectPoint);

    PopupMenuListViewDGN = new QMenu(this);
    PopupMenuListViewDGN->setObjectName("PopupMenuListViewDGN");
    add(PopupMenuListViewDGN, MenuItemDgnSelectAll, "MenuItemDgnSelectAll", "Zaznacz wszystkie");
    add(PopupMenuListViewDGN, MenuItemDgnInvertSelection, "MenuItemDgnInvertSelection",
        "Odwróć zaznaczenie");
    add(PopupMenuListViewDGN, MenuItemDgnDeleteSelected, "MenuItemDgnDeleteSelected",
        "Usuń zaznaczone");
    PopupMenuListViewTXT = new QMenu(this);
    PopupMenuListViewTXT->setObjectName("PopupMenuListViewTXT");
    add(PopupMenuListViewTXT, MenuItemTxtSelectAll, "MenuItemTxtSelectAll", "Zaznacz wszystkie");
    add(PopupMenuListViewTXT, MenuItemTxtInvertSelection, "MenuItemTxtInvertSelection",
        "Odwróć zaznaczenie");
    add(PopupMenuListViewTXT, MenuItemTxtDeleteSelected, "MenuItemTxtDeleteSelected",
        "Usuń zaznaczone");

    PopupMenuRecognizeSystem1 = new QMenu(this);
    PopupMenuRecognizeSystem1->setObjectName("PopupMenuRecognizeSystem1");
    add(PopupMenuRecognizeSystem1, MenuItemRecognizeProjByTXT, "MenuItemRecognizeProjByTXT",
        "Na podstawie transformowanych plików TXT / DXF");
    add(PopupMenuRecognizeSystem1, MenuItemRecognizeProjByDrawing, "MenuItemRecognizeProjByDrawing",
        "Na podstawie aktywnego rysunku CAD");
}

void TDorvikFrm::ConnectHandlers()
{
    Ui::TDorvikFrm& f = *ui;
    // clicked and triggered carry a bool that the argument-less member slots simply ignore.
    auto click = [this](QAbstractButton* b, void (TDorvikFrm::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, handler);
    };
    auto trigger = [this](QAction* a, void (TDorvikFrm::*handler)()) {
        connect(a, &QAction::triggered, this, handler);
    };
    // ControlsUpdate follows the choices it depends on.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             f.RadioButtonTtProj, f.RadioButtonTtPoints, f.RadioButtonSingleDGN,
             f.RadioButtonMultipleDGN, f.CheckBoxMsSetGlobalOrigin, f.CheckBoxProcessImages})
        connect(b, &QAbstractButton::toggled, this, &TDorvikFrm::ControlsUpdateSlot);
    // currentIndexChanged also fires on changes made by code, so ControlsUpdate follows
    // programmatic changes too, unlike the activated signal used for the systems below.
    connect(f.ComboBoxTransMet, &QComboBox::currentIndexChanged, this,
            &TDorvikFrm::ControlsUpdateSlot);
    // Only the user's choice runs the system-change handler.
    connect(f.ComboBoxProj1, &QComboBox::activated, this, &TDorvikFrm::ComboBoxProj1Change);
    // Both system combos share one handler.
    connect(f.ComboBoxProj2, &QComboBox::activated, this, &TDorvikFrm::ComboBoxProj1Change);
    connect(f.PageControl1, &QTabWidget::currentChanged, this, &TDorvikFrm::PageControl1Change);
    // The calculator's result belongs to the systems and set-up it came
    // from: any change of them empties it.
    for (QComboBox* combo : {f.ComboBoxProj1, f.ComboBoxProj2, f.ComboBoxTransMet})
        connect(combo, &QComboBox::currentIndexChanged, this, &TDorvikFrm::ClearCalculatorResults);
    // Toggling the transformation type or either correction check box also discards the
    // calculator's result.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             f.RadioButtonTtProj, f.RadioButtonTtPoints, f.CheckBoxGlobCor, f.CheckBoxHausbrandt})
        connect(b, &QAbstractButton::toggled, this, &TDorvikFrm::ClearCalculatorResults);
    // Resetting the point grid's model always clears the result. A data change clears it only
    // through the column test below.
    QAbstractItemModel* points = f.CalGrd->model();
    connect(points, &QAbstractItemModel::modelReset, this, &TDorvikFrm::ClearCalculatorResults);
    // Only the first column of the changed range is tested. A range that starts at cpColVX or
    // later, which are the residual columns, leaves the result in place.
    connect(points, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        // The residual columns are the set-up's output, not its input.
        if (topLeft.column() < cpColVX)
            ClearCalculatorResults();
    });

    trigger(f.MenuItemNewTransformationTask, &TDorvikFrm::MenuItemNewTransformationTaskClick);
    trigger(f.MenuItemOpenTransformationTask, &TDorvikFrm::MenuItemOpenTransformationTaskClick);
    trigger(f.MenuItemSaveTransformationTask, &TDorvikFrm::MenuItemSaveTransformationTaskClick);
    trigger(f.MenuItemSaveTransformationTaskAs, &TDorvikFrm::MenuItemSaveTransformationTaskAsClick);
    trigger(f.MenuItemClose, &TDorvikFrm::MenuItemCloseClick);
    // The Tools menu rechecks the clipboard each time just before it opens.
    connect(f.MenuItemTools, &QMenu::aboutToShow, this, &TDorvikFrm::MenuItemToolsPopup);
    trigger(f.MenuItemSwapProjections, &TDorvikFrm::MenuItemSwapProjectionsClick);
    trigger(f.MenuItemManageProjections, &TDorvikFrm::MenuItemManageProjectionsClick);
    trigger(f.MenuItemTransformClipboard, &TDorvikFrm::MenuItemTransformClipboardClick);
    trigger(f.MenuItemSaveCopy, &TDorvikFrm::MenuItemSaveCopyClick);
    trigger(f.MenuItemCadSetup, &TDorvikFrm::MenuItemCadSetupClick);
    trigger(f.MenuItemStayOnTop, &TDorvikFrm::MenuItemStayOnTopClick);
    trigger(f.MenuItemHelp1, &TDorvikFrm::MenuItemHelp1Click);
    trigger(f.MenuItemCheckUpdates, &TDorvikFrm::MenuItemCheckUpdatesClick);
    trigger(f.MenuItemAbout, &TDorvikFrm::MenuItemAboutClick);

    click(f.ButtonRecognizeProjection, &TDorvikFrm::ButtonRecognizeProjectionClick);
    // The button and the menu item run the same handler.
    click(f.ButtonManageProjections, &TDorvikFrm::MenuItemManageProjectionsClick);
    click(f.ButtonGetPoint, &TDorvikFrm::ButtonGetPointClick);
    click(f.ButtonGetPointFromTable, &TDorvikFrm::ButtonGetPointFromTableClick);
    click(f.ButtonZoomToPoint, &TDorvikFrm::ButtonZoomToPointClick);
    click(f.ButtonFindPointByClicking, &TDorvikFrm::ButtonFindPointByClickingClick);
    click(f.ButtonCalculateTransformation, &TDorvikFrm::ButtonCalculateTransformationClick);
    click(f.ButtonMoreOptions, &TDorvikFrm::ButtonMoreOptionsClick);
    click(f.BtnAddFilesCAD, &TDorvikFrm::BtnAddFilesCADClick);
    click(f.BtnClearFilesCAD, &TDorvikFrm::BtnClearFilesCADClick);
    click(f.BtnTransformCadNow, &TDorvikFrm::BtnTransformCadNowClick);
    click(f.BtnAddFilesTXT, &TDorvikFrm::BtnAddFilesTXTClick);
    click(f.BtnClearFilesTXT, &TDorvikFrm::BtnClearFilesTXTClick);
    click(f.BtnTransformTxtNow, &TDorvikFrm::BtnTransformTxtNowClick);
    click(f.ButtonCalc, &TDorvikFrm::ButtonCalcClick);
    click(f.ButtonGetPoint2, &TDorvikFrm::ButtonGetPoint2Click);
    click(f.ButtonZoomToPoint2, &TDorvikFrm::ButtonZoomToPoint2Click);

    trigger(MenuItemTblSelectPoint, &TDorvikFrm::MenuItemTblSelectPointClick);
    trigger(MenuItemTblSelectAll, &TDorvikFrm::MenuItemTblSelectAllClick);
    trigger(MenuItemTblDeselectAll, &TDorvikFrm::MenuItemTblDeselectAllClick);
    trigger(MenuItemTblIInvertSelection, &TDorvikFrm::MenuItemTblIInvertSelectionClick);
    trigger(MenuItemTblSelectByRectOnDrawing, &TDorvikFrm::MenuItemTblSelectByRectOnDrawingClick);
    trigger(MenuItemTblDeleteSelected, &TDorvikFrm::MenuItemTblDeleteSelectedClick);
    trigger(MenuItemTblGetCPfromDesign, &TDorvikFrm::MenuItemTblGetCPfromDesignClick);
    trigger(MenuItemTblImportCSV, &TDorvikFrm::MenuItemTblImportCSVClick);
    trigger(MenuItemTblEksportCSV, &TDorvikFrm::MenuItemTblEksportCSVClick);
    trigger(MenuItemTblAttachCoordinates, &TDorvikFrm::MenuItemTblAttachCoordinatesClick);
    trigger(MenuItemTblShowPointsTable, &TDorvikFrm::MenuItemTblShowPointsTableClick);
    trigger(MenuItemImportSrcAndDstCoords, &TDorvikFrm::MenuItemImportSrcAndDstCoordsClick);
    // The destructor clears this callback again.
    f.CalGrd->Data().OnSelectCell = [this](int col, int row) { CalGrdSelectCell(col, row); };
    ClearResidualsOnPointEdits(f.CalGrd->Data());
    trigger(MenuItemDgnSelectAll, &TDorvikFrm::MenuItemDgnSelectAllClick);
    trigger(MenuItemDgnInvertSelection, &TDorvikFrm::MenuItemDgnInvertSelectionClick);
    trigger(MenuItemDgnDeleteSelected, &TDorvikFrm::MenuItemDgnDeleteSelectedClick);
    trigger(MenuItemTxtSelectAll, &TDorvikFrm::MenuItemTxtSelectAllClick);
    trigger(MenuItemTxtInvertSelection, &TDorvikFrm::MenuItemTxtInvertSelectionClick);
    trigger(MenuItemTxtDeleteSelected, &TDorvikFrm::MenuItemTxtDeleteSelectedClick);
    trigger(MenuItemRecognizeProjByTXT, &TDorvikFrm::MenuItemRecognizeProjByTXTClick);
    trigger(MenuItemRecognizeProjByDrawing, &TDorvikFrm::MenuItemRecognizeProjByDrawingClick);

    connect(f.ListViewDGN, &QWidget::customContextMenuRequested, this,
            &TDorvikFrm::ListViewDGNContextMenu);
    connect(f.ListViewTXT, &QWidget::customContextMenuRequested, this,
            &TDorvikFrm::ListViewTXTContextMenu);
}

// ---------------------------------------------------------------------------
// Creation, showing, activation, closing

void TDorvikFrm::FormCreate()
{
    // Drops stay accepted until FormClose turns them off.
    setAcceptDrops(true);
    // PageControl1Change sets NeedCalc again on every tab change.
    NeedCalc = true;
    AutoDegrees = true;
}

void TDorvikFrm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // fShown makes FormShow run on the first show event only, so showing the window again does not
    // repeat the start-up.
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

// Returns true only when a language object exists and the file <name>.lng exists in the program
// folder. For example, the name "English" requires dir + "English.lng". Missing keys default to
// Polski and Dorvik.chm, and a missing help file empties HelpFilePath.
bool ReadProgramLanguage()
{
    // 1. Language and help file.
    const std::string dir = ProgramDir();
    {
        TIniFile languages(dir + "Languages.ini");
        AppLanguageName = languages.ReadString("Language", "Name", "Polski");
        HelpFilePath = dir + languages.ReadString("Language", "HelpFile", "Dorvik.chm");
        if (!FileExists(HelpFilePath))
            HelpFilePath.clear();
    }
    // Qt's own dialogs and buttons speak the program's language.
    InstallQtTranslations(AppLanguageName);
    // 2., 3.
    if (AppLanguageName == "Polski")
        SetPolishDialogCaptions();
    const std::string languageFile = dir + AppLanguageName + ".lng";
    // A false result leaves the widgets with the Polish texts they got from the form.
    if (!GlobalLanguage || !FileExists(languageFile))
        return false;
    GlobalLanguage->SetLanguageFile(languageFile);
    return true;
}

void TDorvikFrm::FormShow()
{
    // 1. to 3.
    if (ReadProgramLanguage()) {
        // An exception from Translate is caught and ignored here.
        try {
            GlobalLanguage->Translate();
        } catch (const std::exception&) {
            // A language file that cannot be read leaves the Polish texts.
        }
    }
    // 4.
    QCoreApplication::setApplicationName(Q(AppProductAndVersion()));
    // The product name goes both into the window title and into Qt's application name.
    setWindowTitle(Q(AppProductAndVersion()));
    // 5.
    ui->CheckBoxGlobCor->setVisible(AppLanguageName == "Polski");
    // 6.
    ApplyMessageTexts();
    // 7.
    if (BatchRunDone)
        return;
    // 8.
    ui->MenuItemStayOnTop->setChecked(SettingsReadBool("setup", "StayOnTop", false));
    // Applied once the showing is over: changing the flag re-creates the window.
    if (StayOnTop())
        QMetaObject::invokeMethod(this, [this] { ApplyStayOnTop(StayOnTop()); }, Qt::QueuedConnection);
    // The save-copy check only mirrors the stored setting. MenuItemSaveCopyClick writes it back.
    ui->MenuItemSaveCopy->setChecked(SettingsReadBool("setup", "SaveCopy", false));
    // 9.
    ui->ComboBoxTransMet->setCurrentIndex(0);
    // The method index must be set before ControlsUpdate runs, because ControlsUpdate derives
    // TransformMethod from it. The lists are filled before the controls are updated.
    FillProjectionCombos();
    ControlsUpdate();
    // 10., 11.
    RegisterProgram();
    vmState.VbaCheckPending = true;
    vmParseCommandLine();
    // 12.
    HandleCommandLine(ProgramArguments());
    // If the command line has run a batch, the close is queued so that it runs after FormShow and
    // the show event have returned.
    if (BatchRunDone) {
        // Without a window manager there is no activation: close once the
        // run is done.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TDorvikFrm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange arrives both when the window gains focus and when it loses it. Only gaining
    // focus runs FormActivate.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TDorvikFrm::FormActivate()
{
    // The close is queued, and FormCloseQuery then skips saving because BatchRunDone is set.
    if (BatchRunDone)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TDorvikFrm::closeEvent(QCloseEvent* event)
{
    // fClosed makes a later close event accept at once, so FormCloseQuery and FormClose run only
    // once.
    if (fClosed) {
        event->accept();
        return;
    }
    // A false result from SaveProject keeps the window open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    fClosed = true;
    FormClose();
    event->accept();
}

bool TDorvikFrm::FormCloseQuery()
{
    // A batch run never asks to save the project.
    return BatchRunDone || SaveProject();
}

void TDorvikFrm::FormClose()
{
    // The destructor calls FreeCoordinateTable again, so a normal close runs it twice.
    FreeCoordinateTable();
    setAcceptDrops(false);
    CheckUpdatesOnClose();
}

// ---------------------------------------------------------------------------
// Texts from message keys

void TDorvikFrm::ApplyGridHeaderTexts()
{
    // Each format holds a %s for the axis. For example, "%sp" with "X" gives "Xp" and "odch. %s"
    // with "XY" gives "odch. XY", which are the same titles the constructor sets in Polish.
    const QString src = Msg("msgSrcCoordShort", "%sp");
    const QString dst = Msg("msgDstCoordShort", "%sw");
    const QString dev = Msg("msgDevShort", "odch. %s");
    auto fmt = [](const QString& format, const char* arg) {
        return FormatMessageText(format.toStdString(), {arg});
    };
    // These are the same type prefixes the constructor uses, one per column kind.
    const std::string text = "t   l", num = "f3   ";
    ui->CalGrd->SetNaglowek({
        text + GetTranslatedMessage("msgOrdShort", "l.p."),
        text + GetTranslatedMessage("msgSrcPntIdShort", "Numer p."),
        num + fmt(src, "X"), num + fmt(src, "Y"),
        text + GetTranslatedMessage("msgDstPntIdShort", "Numer w."),
        num + fmt(dst, "X"), num + fmt(dst, "Y"),
        num + fmt(dev, "X"), num + fmt(dev, "Y"), num + fmt(dev, "XY"),
    });
}

void TDorvikFrm::ApplyMessageTexts()
{
    ApplyGridHeaderTexts();

    const QString selectAll = Msg("msgSelectAll", "Zaznacz wszystkie");
    const QString invert = Msg("msgInvertSelection", "Odwróć zaznaczenie");
    const QString del = Msg("msgDeleteSelected", "Usuń zaznaczone");
    // Each caption is shared by the matching items of the grid, drawing-list and text-list menus.
    for (QAction* a : {MenuItemTblSelectAll, MenuItemDgnSelectAll, MenuItemTxtSelectAll})
        a->setText(selectAll);
    MenuItemTblDeselectAll->setText(Msg("msgDeselectAll", "Odznacz wszystkie"));
    for (QAction* a : {MenuItemTblIInvertSelection, MenuItemDgnInvertSelection,
                       MenuItemTxtInvertSelection})
        a->setText(invert);
    for (QAction* a : {MenuItemTblDeleteSelected, MenuItemDgnDeleteSelected,
                       MenuItemTxtDeleteSelected})
        a->setText(del);

    // The grid's tool buttons show pictures only: their hints name them.
    for (QToolButton* b : ui->PanelCp->findChildren<QToolButton*>())
        b->setAccessibleName(b->toolTip());

    // Each label text is shared by the projection page and the calculator page.
    const QString srcLabel = Msg("msgSrcProjection", "Układ pierwotny") + ":";
    const QString dstLabel = Msg("msgDstProjection", "Układ wtórny") + ":";
    ui->LabelSrcProj->setText(srcLabel);
    ui->LabelSrcProj2->setText(srcLabel);
    ui->LabelDstProj->setText(dstLabel);
    ui->LabelDstProj2->setText(dstLabel);

    // The index is kept and the signals are blocked, so clearing and refilling fire neither
    // ControlsUpdateSlot nor ClearCalculatorResults. The item order must match the TransformMethod
    // numbering, where index 0 (Helmert) is 1.
    const int index = ui->ComboBoxTransMet->currentIndex();
    const QSignalBlocker block(ui->ComboBoxTransMet);
    ui->ComboBoxTransMet->clear();
    ui->ComboBoxTransMet->addItems({
        Msg("msgHelmert", "przez podobieństwo (Helmert)"),
        Msg("msgGeneralAffine", "afiniczna (general affine)"),
        Msg("msgBisquared", "wielomianowa 2 stopnia (bisquared)"),
        Msg("msgBicubic", "wielomianowa 3 stopnia (bicubic)"),
        Msg("msgBilinear", "dwuliniowa (bilinear)"),
    });
    ui->ComboBoxTransMet->setCurrentIndex(index);

    ui->MemoCadTransInfo->setPlainText(Msg(
        "msgCadTransInfo",
        "Tutaj można dokonać transformacji plików rysunkowych obsługiwanych przez Twój program "
        "CAD.#13Przed rozpoczęciem transformacji, należy uruchomić CAD oraz otworzyć dowolny "
        "rysunek.#13Wszystkie pliki zostaną zmodyfikowane, więc warto wcześniej zrobić kopię "
        "zapasową."));
    ui->MemoTxtTransInfo->setPlainText(Msg(
        "msgTxtTransInfo",
        "Tutaj można dokonać transformacji plików tekstowych oraz plików DXF.#13Wszystkie pliki "
        "zostaną zmodyfikowane, więc warto wcześniej zrobić kopię zapasową."));

    const QStringList columns = {Msg("msgFileName", "Nazwa pliku"), Msg("msgStatus", "Status"),
                                 Msg("msgFullPath", "Pełna ścieżka")};
    // Both file lists get the same three translated column titles.
    for (QTreeWidget* list : {ui->ListViewDGN, ui->ListViewTXT})
        list->setHeaderLabels(columns);
    const QString add = Msg("msgAdd", "Dodaj") + "...";
    ui->BtnAddFilesCAD->setText(add);
    ui->BtnAddFilesTXT->setText(add);
    const QString clear = Msg("msgClearList", "Wyczyść listę");
    ui->BtnClearFilesCAD->setText(clear);
    ui->BtnClearFilesTXT->setText(clear);
    const QString start = Msg("msgStart", "Start!");
    ui->BtnTransformCadNow->setText(start);
    ui->BtnTransformTxtNow->setText(start);
}

// ---------------------------------------------------------------------------
// Systems, controls

std::string TDorvikFrm::SelectedProjection(const QComboBox* combo) const
{
    // With no selection, the result is an empty string, whatever text the combo shows.
    return combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
}

void TDorvikFrm::SelectProjectionByName(QComboBox* combo, const std::string& name)
{
    // The first item that matches regardless of letter case is chosen, so "UKLAD 2000" selects
    // "Uklad 2000". An empty or unknown name leaves the combo at -1.
    const QString wanted = Q(name);
    int found = -1;
    if (!wanted.isEmpty()) {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
    }
    combo->setCurrentIndex(found);
}

void TDorvikFrm::FillProjectionCombos()
{
    // When FindTransfDir fails, both combos stay as they are.
    if (!FindTransfDir())
        return;
    // The current names are read before clearing and selected again by name. A system that is no
    // longer listed leaves its combo empty. Clearing fires currentIndexChanged, so refilling also
    // clears the calculator's result.
    const std::string src = SelectedProjection(ui->ComboBoxProj1);
    const std::string dst = SelectedProjection(ui->ComboBoxProj2);
    QStringList names;
    for (const std::string& n : GetProjectionNames(true))
        names << Q(n);
    for (QComboBox* combo : {ui->ComboBoxProj1, ui->ComboBoxProj2}) {
        combo->clear();
        combo->addItems(names);
    }
    SelectProjectionByName(ui->ComboBoxProj1, src);
    SelectProjectionByName(ui->ComboBoxProj2, dst);
}

bool TDorvikFrm::GlobalCorrectionsOn() const
{
    // isHidden reflects only an explicit hide, such as FormShow's for languages other than Polish.
    // isVisible would also be false while the box sits on a tab that is not shown.
    const QCheckBox* box = ui->CheckBoxGlobCor;
    // Hidden outside Polish; a page not shown does not hide it.
    return !box->isHidden() && box->isEnabled() && box->isChecked();
}

void TDorvikFrm::UpdateGlobalCorrectionBox()
{
    // The box is enabled only if at least one side is a built-in system whose name contains
    // "1965". Otherwise it is also unchecked, so GlobalCorrectionsOn turns false.
    bool on = false;
    for (const QComboBox* combo : {ui->ComboBoxProj1, ui->ComboBoxProj2}) {
        const std::string name = SelectedProjection(combo);
        if (IsBuiltInProjection(name) && name.find("1965") != std::string::npos)
            on = true;
    }
    ui->CheckBoxGlobCor->setEnabled(on);
    if (!on)
        ui->CheckBoxGlobCor->setChecked(false);
}

void TDorvikFrm::ControlsUpdate()
{
    Ui::TDorvikFrm& f = *ui;
    // 1., 2., 3.
    const bool origin = f.CheckBoxMsSetGlobalOrigin->isChecked();
    f.ValEditMsGlobalOriginX->setVisible(origin);
    f.ValEditMsGlobalOriginY->setVisible(origin);
    const bool multiple = f.RadioButtonMultipleDGN->isChecked();
    f.ListViewDGN->setVisible(multiple);
    // Showing the drawing list on a visible window calls SetClientHeight with the current height.
    // That raises the window to at least DrawingListClientHeight, so the rows have room.
    if (multiple && isVisible() && ClientHeight() < DrawingListClientHeight())
        SetClientHeight(ClientHeight());
    f.BtnAddFilesCAD->setVisible(multiple);
    f.BtnClearFilesCAD->setVisible(multiple);
    f.BtnClearFilesCAD->setEnabled(f.ListViewDGN->topLevelItemCount() > 0);
    f.BtnClearFilesTXT->setEnabled(f.ListViewTXT->topLevelItemCount() > 0);
    // 4., 5.
    f.PanelProj->setVisible(f.RadioButtonTtProj->isChecked());
    f.PanelCp->setVisible(f.RadioButtonTtPoints->isChecked());
    // If neither radio button is checked, TransformMethod keeps its earlier value.
    if (f.RadioButtonTtProj->isChecked())
        TransformMethod = 0;
    else if (f.RadioButtonTtPoints->isChecked())
        TransformMethod = f.ComboBoxTransMet->currentIndex() + 1;
    // 6.
    const TCadLinkView cad = CurrentCadLinkView();
    // The global-origin option is allowed only on platform 0 or 1, or on platform 2 with MsVersion
    // below 10. Disabling it also unchecks it.
    const bool originOk = cad.Platform == 0 || cad.Platform == 1 ||
                          (cad.Platform == 2 && cad.MsVersion < 10);
    f.CheckBoxMsSetGlobalOrigin->setEnabled(originOk);
    if (!originOk)
        f.CheckBoxMsSetGlobalOrigin->setChecked(false);
    // 7.
    const int p = cad.Platform;
    // Cross-references are allowed on platforms 0, 12 and 21, and images on those platforms plus
    // 2. Step 9 unchecks any box that ends up disabled.
    f.CheckBoxProcessXrefs->setEnabled(p == 0 || p == 12 || p == 21);
    f.CheckBoxProcessImages->setEnabled(p == 0 || p == 2 || p == 12 || p == 21);
    // 8.
    f.CheckBoxUpdateWordfile->setEnabled(f.CheckBoxProcessImages->isChecked());
    // 9.
    for (QCheckBox* box : {f.CheckBoxProcessXrefs, f.CheckBoxProcessImages, f.CheckBoxUpdateWordfile})
        if (!box->isEnabled())
            box->setChecked(false);
}

// ---------------------------------------------------------------------------
// Tabs

int TDorvikFrm::ClientHeight() const
{
    // The "client height" is the page control's height, not the height of the whole window.
    return ui->PageControl1->height();
}

int TDorvikFrm::DrawingListClientHeight() const
{
    // Returns 0 unless the drawing tab is current and its list is shown. Otherwise it returns the
    // tab bar and frame (control minus page) plus the page's minimum hint. For example, control
    // 300, page 270 and hint 240 give 270.
    QWidget* page = ui->PageControl1->currentWidget();
    if (page != ui->TabSheetDGN || !ui->ListViewDGN->isVisibleTo(page))
        return 0;
    return ui->PageControl1->height() - page->height() + page->minimumSizeHint().height();
}

void TDorvikFrm::SetClientHeight(int height)
{
    // The layout is activated so that the heights used below are up to date, and activated again
    // after the resize so that the new size applies at once.
    if (QLayout* l = layout())
        l->activate();
    height = std::max(height, DrawingListClientHeight());
    // The frame is everything outside the page control, such as the menu bar. For example, window
    // 300 with control 262 gives 38, so a request for 329 resizes the window to 367.
    const int frame = this->height() - ui->PageControl1->height();
    resize(width(), height + frame);
    if (QLayout* l = layout())
        l->activate();
}

void TDorvikFrm::PageControl1Change(int index)
{
    // The tab being left stores its height under its own index, because fPageIndex still holds
    // that index. The new tab then gets its stored height, or its default when none is stored.
    SettingsWriteInteger("PageSize", PageHeightKey(fPageIndex), ClientHeight());
    fPageIndex = index;
    SetClientHeight(SettingsReadInteger("PageSize", PageHeightKey(index), DefaultPageHeight(index)));
    ControlsUpdate();
    NeedCalc = true;
}

// ---------------------------------------------------------------------------
// Options and menus

bool TDorvikFrm::StayOnTop() const
{
    return ui->MenuItemStayOnTop->isChecked();
}

void TDorvikFrm::ApplyStayOnTop(bool onTop)
{
    SetFormTopmost(this, onTop);
}

void TDorvikFrm::MenuItemStayOnTopClick()
{
    // The action has toggled its check already.
    ApplyStayOnTop(ui->MenuItemStayOnTop->isChecked());
    // The check state is stored so that FormShow restores it on the next start.
    SettingsWriteBool("setup", "StayOnTop", ui->MenuItemStayOnTop->isChecked());
}

void TDorvikFrm::MenuItemSaveCopyClick()
{
    SettingsWriteBool("setup", "SaveCopy", ui->MenuItemSaveCopy->isChecked());
}

void TDorvikFrm::MenuItemToolsPopup()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard may be missing. The item is enabled only when the clipboard holds text.
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    ui->MenuItemTransformClipboard->setEnabled(data && data->hasText());
}

void TDorvikFrm::MenuItemManageProjectionsClick()
{
    TTopmostPause pause(this);
    // The lists are refilled only when the dialog reports true.
    if (ShowProjections())
        FillProjectionCombos();
}

void TDorvikFrm::MenuItemHelp1Click()
{
    if (HelpFilePath.empty())
        return;
    // The help file is opened with the desktop's handler for its type.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(HelpFilePath)));
}

void TDorvikFrm::MenuItemCloseClick()
{
    close();
}

void TDorvikFrm::ButtonMoreOptionsClick()
{
    // The menu opens at the button's bottom-left corner.
    PopupMenu1->popup(ui->ButtonMoreOptions->mapToGlobal(QPoint(0, ui->ButtonMoreOptions->height())));
}

void TDorvikFrm::ListViewDGNContextMenu(const QPoint& pos)
{
    // The signal gives the position in viewport coordinates, so the viewport maps it to the
    // screen.
    PopupMenuListViewDGN->popup(ui->ListViewDGN->viewport()->mapToGlobal(pos));
}

void TDorvikFrm::ListViewTXTContextMenu(const QPoint& pos)
{
    PopupMenuListViewTXT->popup(ui->ListViewTXT->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// Dropped files

void TDorvikFrm::AddFileToList(QTreeWidget* list, const std::string& path)
{
    const std::filesystem::path p(path);
    // The item is owned by the list. Its status starts empty and its full path goes into the third
    // column.
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QFileName(p.filename().string()));
    item->setText(1, QString());
    item->setText(2, QFileName(path));
}

void TDorvikFrm::WMDropFiles(const std::vector<std::string>& files)
{
    QWidget* page = ui->PageControl1->currentWidget();
    // Drops are ignored unless the drawing tab or the text tab is current.
    if (page != ui->TabSheetDGN && page != ui->TabSheetTXT)
        return;
    for (const std::string& file : files) {
        // The drawing tab takes every file. The text tab takes only files that CanTransformAsTxt
        // accepts. Nothing checks for duplicates, so the same file dropped twice appears twice.
        if (page == ui->TabSheetDGN)
            AddFileToList(ui->ListViewDGN, file);
        else if (CanTransformAsTxt(file))
            AddFileToList(ui->ListViewTXT, file);
    }
    // Updating the controls enables the Clear buttons once a list has items.
    ControlsUpdate();
}

void TDorvikFrm::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted. Other drags never reach dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TDorvikFrm::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files;
    // Non-local URLs are skipped. The drop is accepted even when no files remain.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(LocalFileName(url.toLocalFile()));
    event->acceptProposedAction();
    WMDropFiles(files);
}

#pragma once
// Typed string grid. Row 0 holds the column headers; each header starts
// with a five-character format prefix:
//   1 cell type: X Y Z f x y z floating point, i integer, other text
//   2 decimals of a floating-point column (a digit; otherwise 0)
//   3 'z': an edited cell is normalised to its shown form on leaving it
//   5 alignment of the data cells: l left, c centred, other right
// TNvGridModel holds the cells and does every operation without a window;
// TNvGrid is the widget over it (header row shown as the view's header).
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QRect;

// When on, the first CSV line only chooses the separator (off at start).
extern bool SkipCsvHeaderLine;

// The CSV dialogs' filter.
extern const char* const kCsvFileFilter;

enum class TNvGridKey { Down, F5, Enter, CtrlW, CtrlK };

class TNvGridModel {
public:
    TNvGridModel();
    // A copy takes the cells and settings, not the observer or the events;
    // assigning keeps the target's own.
    TNvGridModel(const TNvGridModel& other);
    TNvGridModel& operator=(const TNvGridModel& other);

    // Counts are at least 1; new cells are empty.
    int RowCount() const { return static_cast<int>(cells_.size()); }
    void SetRowCount(int rows);
    int ColCount() const { return colCount_; }
    void SetColCount(int cols);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int cols);

    // The current cell. Setting it first normalises the cell last edited.
    int Row() const { return row_; }
    int Col() const { return col_; }
    void SetRow(int row) { SelectCell(col_, row); }
    void SetCol(int col) { SelectCell(col, row_); }
    void SelectCell(int col, int row);

    // Out-of-range reads give an empty text, writes are ignored. A cell
    // holds no line break: CR and LF become spaces.
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);
    // A cell changed by the user's editing (recorded for normalisation).
    void SetEditText(int col, int row, const std::string& text);

    // The header row (reading copies it; writing clears it, then fills it).
    std::vector<std::string> Naglowek() const;
    void SetNaglowek(const std::vector<std::string>& header);

    bool RowCountChanging = false;
    bool RowIndexDisplay = false;
    int RowSelectionDisplayMode = 0;  // 0 plain, 1 button shadow, 2 red, 3 green
    std::function<void()> OnInsRow;
    std::function<void()> OnDelRow;
    // Runs before the current cell moves to (col, row): Row() and Col()
    // still name the cell being left.
    std::function<void(int col, int row)> OnSelectCell;
    // Runs after SetCell changed the text of a data cell (row 1 on); the
    // normalisation of an edit on leaving it is no change of its value.
    std::function<void(int col, int row)> OnCellChanged;

    // Header prefix of a column, decoded.
    char CellType(int col) const;
    bool IsFloatColumn(int col) const;
    int ColumnDecimals(int col) const;
    bool NormalisesEdits(int col) const;
    char Alignment(int col) const;  // 'l', 'c' or 'r'
    static std::string Title(const std::string& header);

    std::string DspStr(int col, int row) const;
    // What a cell draws: the row number in column 0 with RowIndexDisplay.
    std::string DrawText(int col, int row) const;

    void ClearRow();
    void DelRow();
    void InsRow();
    void ClearGrid();
    bool GoTo1stEmptyRow(bool allowExpand);
    bool IsEmpty() const;

    // rownr -1 is the current row; row 0 and rows outside never count.
    bool RowSelected(int rownr = -1) const;
    void SelectRow(int rownr = -1);
    void DeselectRow(int rownr = -1);
    bool InvertRowSelection(int rownr = -1);
    void SelectAllRows();
    void DeselectAllRows();
    void InvertRowsSelection();
    int SelectedRowCount() const;

    int ColIndexByTitle(const std::string& columnTitle) const;
    bool SetCellByTitle(int rowIndex, const std::string& columnTitle, const std::string& value);

    // CSV import: 0, or -1 when the file cannot be read (the grid is then
    // left as it was).
    int ReadCSV2(const std::string& path, bool replaceHeader, bool replaceExistData);
    int ReadCSV(const std::string& path) { return ReadCSV2(path, true, true); }
    // CSV export: 0, or -1 when the file cannot be written (an existing
    // file is then untouched).
    int WriteCSV(const std::string& path, bool addHeader, bool addFmtInfo) const;

    // Key handling before the view's own; true when the key is consumed.
    bool KeyDown(TNvGridKey key, bool editing);

    // Change notification for a view: a cell (col, row), the current cell
    // (col -2), or anything else (col -1).
    using TObserver = std::function<void(int col, int row)>;
    void SetObserver(TObserver observer) { observer_ = std::move(observer); }
    // Notifications are held back until the outermost EndUpdate.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

private:
    void Changed(int col, int row);
    bool StoreCell(int col, int row, const std::string& text);
    void EmptyRow(int row);
    int ResolveRow(int rownr) const;
    void ClampCurrent();

    std::vector<std::vector<std::string>> cells_;  // [row][col]
    std::vector<char> selected_;                   // per row
    int colCount_ = 5;
    int fixedCols_ = 1;
    int row_ = 1;
    int col_ = 1;
    int fRow = -1;
    int fCol = -1;
    TObserver observer_;
    int updating_ = 0;
    bool pending_ = false;
};

class TNvGridItemModel;

class TNvGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int FixedCols READ FixedCols WRITE SetFixedCols)
    Q_PROPERTY(bool RowCountChanging READ RowCountChanging WRITE SetRowCountChanging)
    Q_PROPERTY(bool RowIndexDisplay READ RowIndexDisplay WRITE SetRowIndexDisplay)
    Q_PROPERTY(int RowSelectionDisplayMode READ RowSelectionDisplayMode WRITE SetRowSelectionDisplayMode)
public:
    explicit TNvGrid(QWidget* parent = nullptr);
    ~TNvGrid() override;

    TNvGridModel& Data() { return data_; }
    const TNvGridModel& Data() const { return data_; }

    int RowCount() const { return data_.RowCount(); }
    void SetRowCount(int rows) { data_.SetRowCount(rows); }
    int ColCount() const { return data_.ColCount(); }
    void SetColCount(int cols) { data_.SetColCount(cols); }
    int FixedCols() const { return data_.FixedCols(); }
    void SetFixedCols(int cols) { data_.SetFixedCols(cols); }
    int Row() const { return data_.Row(); }
    void SetRow(int row) { data_.SetRow(row); }
    int Col() const { return data_.Col(); }
    void SetCol(int col) { data_.SetCol(col); }
    const std::string& Cells(int col, int row) const { return data_.Cell(col, row); }
    void SetCells(int col, int row, const std::string& text) { data_.SetCell(col, row, text); }
    std::vector<std::string> Naglowek() const { return data_.Naglowek(); }
    void SetNaglowek(const std::vector<std::string>& header) { data_.SetNaglowek(header); }
    bool RowCountChanging() const { return data_.RowCountChanging; }
    void SetRowCountChanging(bool on) { data_.RowCountChanging = on; }
    bool RowIndexDisplay() const { return data_.RowIndexDisplay; }
    void SetRowIndexDisplay(bool on);
    int RowSelectionDisplayMode() const { return data_.RowSelectionDisplayMode; }
    void SetRowSelectionDisplayMode(int mode);

    std::string DspStr(int col, int row) const { return data_.DspStr(col, row); }
    void ClearRow() { data_.ClearRow(); }
    void DelRow() { data_.DelRow(); }
    void InsRow() { data_.InsRow(); }
    void ClearGrid() { data_.ClearGrid(); }
    bool GoTo1stEmptyRow(bool allowExpand) { return data_.GoTo1stEmptyRow(allowExpand); }
    bool IsEmpty() const { return data_.IsEmpty(); }
    bool RowSelected(int rownr = -1) const { return data_.RowSelected(rownr); }
    void SelectRow(int rownr = -1) { data_.SelectRow(rownr); }
    void DeselectRow(int rownr = -1) { data_.DeselectRow(rownr); }
    bool InvertRowSelection(int rownr = -1) { return data_.InvertRowSelection(rownr); }
    void SelectAllRows() { data_.SelectAllRows(); }
    void DeselectAllRows() { data_.DeselectAllRows(); }
    void InvertRowsSelection() { data_.InvertRowsSelection(); }
    int SelectedRowCount() const { return data_.SelectedRowCount(); }
    int ColIndexByTitle(const std::string& title) const { return data_.ColIndexByTitle(title); }

    // CSV import; a file that cannot be read is reported in a message box.
    int ReadCSV2(const std::string& path, bool replaceHeader, bool replaceExistData);
    int ReadCSV(const std::string& path) { return ReadCSV2(path, true, true); }
    int WriteCSV(const std::string& path, bool addHeader, bool addFmtInfo) const {
        return data_.WriteCSV(path, addHeader, addFmtInfo);
    }
    void ImportDlg2(bool replaceHeader, bool replaceExistData);
    void ImportDlg() { ImportDlg2(true, true); }
    // A file that cannot be written is reported in a message box.
    void ExportDlg(bool addHeader, bool addFmtInfo);

    // Called after a cell is drawn, with its full rectangle.
    std::function<void(TNvGrid* sender, int col, int row, QPainter& painter, const QRect& rect)>
        OnDrawCell;
    std::function<void(TNvGrid* sender)> OnInsRow;
    std::function<void(TNvGrid* sender)> OnDelRow;

    // Enter pressed in an open cell editor (after its text is committed).
    void EditorEnter();

    // A column given a minimum width fits its widest shown text, the
    // header's included, and is never narrower than the minimum; other
    // columns keep the width they are given. A column widens at once, it
    // narrows when the event loop next turns.
    void SetColMinWidth(int col, int width);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void ModelChanged(int col, int row);
    void ShowCurrent();
    bool Fits(int col) const;
    int CellWidth(int col, int row) const;
    int FittedWidth(int col) const;
    void RefitLater(int col);
    void RefitPending();

    TNvGridModel data_;
    TNvGridItemModel* itemModel_ = nullptr;
    bool syncing_ = false;
    std::vector<int> minWidths_;  // per column; 0: not fitted
    std::vector<char> refit_;     // per column: measure it again
    bool refitQueued_ = false;
};

#pragma once
// Form state in INI files (task files are made of it). A control is stored
// by its kind, a tag on the control (SetControlClass), under its object
// name:
//   "TEdit", "TValEdit", "TGeoPntNrEdit", "TFilenameEdit", "TDirectoryEdit"
//       section "TEdit", the text (property "text")
//   "TCheckBox", "TRadioButton", "TMenuItem"  their own section, "checked"
//   "TComboBox"  section "TComboBox", "currentIndex"
//   "TSpinEdit"  section "TSpinEdit", "value"
//   "TMemo", "TRichEdit"  a section named after the control, one quoted
//       line per key "0", "1", ... (property "plainText")
//   "TStringGrid", "TCGrid", "TNvGrid", "TGeoGrid"  a TNvGrid, stored as a
//       block at the end of the file: "[name]", "RowCount=", "ColCount=",
//       then "col_row=text" for every non-empty cell, double quotes as
//       "%%%034".
// Untagged controls and other kinds are neither stored nor restored, and
// always match.
#include <string>
#include <vector>

class QObject;
class TIniFile;

// Name of the dynamic property that holds a control's kind.
extern const char* const kControlClassProperty;
void SetControlClass(QObject* control, const char* className);
std::string ControlClass(const QObject* control);

// Limits on a stored grid's counts; a block outside them is damaged.
constexpr int kMaxStoredGridRows = 1000000;
constexpr int kMaxStoredGridCols = 1000;
constexpr long long kMaxStoredGridCells = 5000000;

// Raise the INI or file layer's EDorvikError.
void SaveControlToIni(TIniFile& ini, QObject* control);
void SaveControlsToIni(TIniFile& ini, const std::vector<QObject*>& controls);
// Never raise: a control whose stored value cannot be applied stays as it is.
void LoadControlFromIni(const TIniFile& ini, QObject* control);
void LoadControlsFromIni(const TIniFile& ini, const std::vector<QObject*>& controls);
// True when every control holds what the file stores; a damaged grid block
// counts as a difference.
bool ControlsMatchIni(const TIniFile& ini, const std::vector<QObject*>& controls);

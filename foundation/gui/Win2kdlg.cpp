/*
 * Turns the program's pipe-separated filter strings into Qt name filters. Prepare configures a
 * QFileDialog from the TOpenDialogEx fields, and Execute runs it modally. When the user chooses a
 * file, Execute copies the chosen files and the chosen filter's index back into the fields.
 */
#include "foundation/gui/Win2kdlg.h"

#include "foundation/gui/DialogSeam.h"

#include <QFileDialog>
#include <QRegularExpression>

QStringList ConvertDialogFilter(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split('|');
    // Parts are taken in description/pattern pairs; a trailing description with no pattern part is
    // dropped. For example, "Text (*.txt)|*.txt;*.*" gives "Text (*.txt *)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty()) continue;
            patterns << (pattern == "*.*" ? QStringLiteral("*") : pattern);
        }
        // An entry without patterns shows every file.
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        // The description's own "(pattern)" is replaced by the converted one.
        static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)$"));
        description.remove(trailingGroup);
        const QString list = patterns.join(' ');
        // An empty description leaves just the pattern list as the filter.
        result << (description.isEmpty() ? list : description + " (" + list + ")");
    }
    return result;
}

void TOpenDialogEx::Prepare(QFileDialog& dialog) const {
    dialog.setAcceptMode(IsSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Multi-select is checked before must-exist, so with both set several existing files may be
    // chosen.
    if (IsSave()) dialog.setFileMode(QFileDialog::AnyFile);
    else if (Options & ofAllowMultiSelect) dialog.setFileMode(QFileDialog::ExistingFiles);
    else if (Options & ofFileMustExist) dialog.setFileMode(QFileDialog::ExistingFile);
    else dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting only when ofOverwritePrompt is set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    if (!Title.isEmpty()) dialog.setWindowTitle(Title);
    const QStringList filters = ConvertDialogFilter(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index outside 1..count selects the first filter; FilterIndex 3 with two filters
        // selects index 0.
        const int index = (FilterIndex >= 1 && FilterIndex <= filters.size()) ? FilterIndex - 1 : 0;
        dialog.selectNameFilter(filters[index]);
    }
    if (!InitialDir.isEmpty()) dialog.setDirectory(InitialDir);
    if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty()) dialog.selectFile(FileName);
}

bool TOpenDialogEx::Execute() {
    QFileDialog dialog(owner_);
    Prepare(dialog);
    if (ExecModal(dialog) != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    // On cancel or an empty choice, FileName, Files and FilterIndex keep their earlier values.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
    Files = chosen;
    FileName = chosen.first();
    const qsizetype index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
    // Stored back 1-based; when the selected filter is not in the list, FilterIndex keeps its
    // earlier value.
    if (index >= 0) FilterIndex = static_cast<int>(index) + 1;
    return true;
}

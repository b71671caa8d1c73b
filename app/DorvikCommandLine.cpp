// The transformation switches of the command line.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"

#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <vector>

// The text without its enclosing single quotes, doubled inner quotes made
// single; a text that does not begin with a quote stays as it is.
std::string DequoteArgument(const std::string& value)
{
    if (value.empty() || value[0] != '\'')
        return value;
    std::string out;
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '\'') {
            if (i + 1 < value.size() && value[i + 1] == '\'') {
                out += '\'';
                ++i;
            } else {
                break;
            }
        } else {
            out += value[i];
        }
    }
    return out.empty() ? value : out;
}

void TDorvikFrm::HandleCommandLine(const QStringList& arguments)
{
    namespace fs = std::filesystem;
    std::string srcFile, dstFile;
    // Files already rewritten in place by this command line: their
    // coordinates are transformed ones now and must not be transformed again.
    std::vector<fs::path> rewritten;
    for (const QString& argument : arguments) {
        const std::string arg = argument.toStdString();
        auto value = [&arg]() { return DequoteArgument(arg.substr(9)); };
        if (arg.rfind("/srcproj:", 0) == 0)
            SelectProjectionByName(ui->ComboBoxProj1, value());
        else if (arg.rfind("/dstproj:", 0) == 0)
            SelectProjectionByName(ui->ComboBoxProj2, value());
        else if (arg.rfind("/srcfile:", 0) == 0)
            srcFile = value();
        else if (arg.rfind("/dstfile:", 0) == 0)
            dstFile = value();
        else
            continue;  // another switch changes nothing to run again

        std::error_code ec;
        if (srcFile.empty() || dstFile.empty() || !fs::is_regular_file(srcFile, ec))
            continue;
        const bool inPlace = fs::equivalent(srcFile, dstFile, ec);
        const fs::path canonical = fs::canonical(srcFile, ec);
        if (inPlace && std::find(rewritten.begin(), rewritten.end(), canonical) != rewritten.end())
            continue;
        const bool ran = BatchTransformFile(srcFile, dstFile);
        if (inPlace && ran)
            rewritten.push_back(canonical);
        // A run that wrote nothing (an empty source) leaves an empty file;
        // a failed one leaves none, nothing to be taken for a result.
        const bool written = fs::exists(dstFile, ec);
        if (!written && ran)
            WriteStringToFile("", dstFile);
        BatchRunDone = true;
        BatchExitStatus = (ran && written) ? 0 : 1;
    }
    // A named source that is missing fails the run instead of leaving the
    // window waiting for a user.
    std::error_code ec;
    if (!BatchRunDone && !srcFile.empty() && !dstFile.empty() &&
        !std::filesystem::is_regular_file(srcFile, ec)) {
        MessageDlg(QString::fromStdString(FormatMessageText(
                       GetTranslatedMessage("msgFileNotFound", "Nie znaleziono pliku %s"), {srcFile})),
                   mtError, mbOK);
        BatchRunDone = true;
        BatchExitStatus = 1;
    }
}

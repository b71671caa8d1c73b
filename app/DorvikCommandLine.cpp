// The transformation switches of the command line.
#include "app/DorvikMain.h"

#include "ui_TDorvikFrm.h"

#include "app/CommandLineBatch.h"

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

void TDorvikFrm::HandleCommandLine(const std::vector<std::string>& args)
{
    TSwitchCalls calls;
    calls.SelectSource = [this](const std::string& name) { SelectProjectionByName(ui->ComboBoxProj1, name); };
    calls.SelectDest = [this](const std::string& name) { SelectProjectionByName(ui->ComboBoxProj2, name); };
    calls.TransformFile = [this](const std::string& srcPath, const std::string& dstPath) {
        return BatchTransformFile(srcPath, dstPath);
    };
    RunTransformationSwitches(args, calls);
}

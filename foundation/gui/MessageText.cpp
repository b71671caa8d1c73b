/*
 * Converts UTF-8 Text to a QString and shows it with one OK button.
 */
#include "foundation/gui/MessageText.h"

#include "foundation/gui/DialogSeam.h"

void ShowMessageText(const std::string& Text)
{
    MessageDlg(QString::fromStdString(Text), mtCustom, mbOK);
}

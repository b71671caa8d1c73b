#pragma once
// Texts the program's message boxes show on their buttons and in their
// captions: the standard English ones, or the Polish ones for the rest of
// the run after SetPolishDialogCaptions().
#include "foundation/gui/DialogSeam.h"
#include <QString>

void SetPolishDialogCaptions();

// Button text with its "&" accelerator, e.g. "&Yes" or "&Tak".
QString DlgButtonText(TMsgDlgBtn button);
// Caption of a message box of the given type ("Warning", ...); empty for mtCustom.
QString DlgCaptionText(TMsgDlgType type);
// Shown when the Help button of a message box is pressed.
QString DlgNoHelpText();
// Caption of the box that shows DlgNoHelpText().
QString DlgHelpCaption();


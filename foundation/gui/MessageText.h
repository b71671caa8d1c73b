#pragma once
#include <string>

// A plain message box with Text and one OK button (through the dialog seam).
void ShowMessageText(const std::string& Text);

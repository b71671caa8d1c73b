#pragma once
// ZSoft PCX decoder.
#include <QImage>
#include <string>

// Decodes the file into Bitmap; false when it is no PCX file it can read
// (PcxLastError then tells why).
bool LoadPcxToBitmap(const std::string& FileName, QImage& Bitmap);
std::string PcxLastError();

#pragma once
// The program's visual styles, carried in its resources as style sheets.
#include <QString>

class QApplication;

// Applies the named style ("Sapphire Kamri"); false when the program
// carries no style of that name (the toolkit's look then stays).
bool ApplyVisualStyle(QApplication& app, const QString& name);

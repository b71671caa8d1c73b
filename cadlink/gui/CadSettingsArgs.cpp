// The command-line switches as Qt keeps them (the Qt side of CadSettings).
#include "cadlink/link/CadSettings.h"

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

void vmParseCommandLine()
{
    std::vector<std::string> args;
    if (QCoreApplication::instance()) {
        const QStringList all = QCoreApplication::arguments();
        for (qsizetype i = 1; i < all.size(); ++i)
            args.push_back(all[i].toStdString());
    }
    vmParseCommandLineArgs(args);
}

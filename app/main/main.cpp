// Dorvik's entry: module start-ups in a fixed order, the visual style, the
// application title, the main window and the message loop (or a
// command-line run without the window); then the module shutdowns in
// reverse order.
#include "app/CommandLineBatch.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "app/ProgramStartup.h"
#include "app/VisualStyle.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // With no display at all the program runs offscreen: a command-line
    // run then ends with its messages on standard error.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DorvikProgramStartup();

    ApplyVisualStyle(app, QStringLiteral("Sapphire Kamri"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvik"));

    int status = 0;
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        args.push_back(a.toStdString());
    // A command-line run that needs no window runs without creating it.
    if (!RunCommandLineBatch(args)) {
        TDorvikFrm form;
        TDorvikSession session(&form);
        form.show();
        status = app.exec();
    }
    if (BatchRunDone)
        status = BatchExitStatus;

    DorvikProgramShutdown();
    return status;
}

// Dorvik's entry: module start-ups in a fixed order, the visual style, the
// application title, the main window and the message loop (or a
// command-line run without the window); then the module shutdowns in
// reverse order.
#include "app/CommandLineBatch.h"
#include "app/DorvikMain.h"
#include "app/DorvikSession.h"
#include "app/ProgramStartup.h"
#include "app/Updates.h"
#include "app/VisualStyle.h"
#include "foundation/ProgramArgs.h"

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

namespace {

// True when Qt will have no display to show anything on.
bool WithoutDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.startsWith("offscreen") || platform.startsWith("minimal");
}

} // namespace

int main(int argc, char* argv[])
{
    // With no display at all the program runs offscreen: a command-line
    // run then ends with its messages on standard error.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The arguments as given: Qt's own list would turn a file name that is
    // not UTF-8 into another name.
    std::vector<std::string> args(argv + 1, argv + argc);
    SetProgramArguments(args);
    // A batch with no display shows nothing: it needs neither the window
    // system's plugin nor widgets, only Qt's core.
    const bool coreOnly = WithoutDisplay() && SwitchesRunBatch(args);
    std::unique_ptr<QCoreApplication> app;
    if (coreOnly)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);

    DorvikProgramStartup();

    if (!coreOnly)
        ApplyVisualStyle(*static_cast<QApplication*>(app.get()), QStringLiteral("Sapphire Kamri"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvik"));

    int status = 0;
    // A command-line run that needs no window runs without creating it.
    if (!RunCommandLineBatch(args)) {
        if (coreOnly) {
            status = 1;  // nothing ran, and no window can take the switches
        } else {
            TDorvikFrm form;
            TDorvikSession session(&form);
            form.show();
            status = app->exec();
        }
    }
    if (BatchRunDone)
        status = BatchExitStatus;

    // The quiet check started at the close may still show its offer.
    WaitForUpdateChecks();
    DorvikProgramShutdown();
    return status;
}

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
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    // A batch with no display shows nothing: it needs neither the window
    // system's plugin nor widgets, only Qt's core.
    const bool coreOnly = WithoutDisplay() && SwitchesRunBatch(args);
    args.clear();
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
    for (const QString& a : QCoreApplication::arguments().mid(1))
        args.push_back(a.toStdString());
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

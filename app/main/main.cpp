// Dorvik's entry: module start-ups in a fixed order, the visual style, the
// application title, the main window and the message loop; then the
// module shutdowns in reverse order.
#include "app/DorvikMain.h"
#include "app/VisualStyle.h"
#include "cadlink/CadConnect.h"
#include "engine/BuiltIn.h"
#include "engine/Transform.h"
#include "foundation/AppIniFile.h"
#include "foundation/NvDebug.h"
#include "foundation/NvLang.h"
#include "foundation/TempEx.h"
#include "foundation/gui/LangForms.h"
#include "foundation/gui/SmallMessage.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // With no display at all the program runs offscreen: a command-line
    // run then ends with its messages on standard error.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    AppIniFileStartup();
    NvDebugStartup();
    NvLangStartup();
    InstallFormTranslator();
    TempExStartup();
    TransformStartup();
    CadLinkStartup();
    DorvikMainStartup();

    ApplyVisualStyle(app, QStringLiteral("Sapphire Kamri"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvik"));

    int status = 0;
    {
        TDorvikFrm form;
        form.show();
        status = app.exec();
    }
    if (BatchRunDone)
        status = BatchExitStatus;

    DorvikMainShutdown();
    CadLinkShutdown();
    TransformShutdown();
    BuiltInShutdown();
    CloseSmallMessage();
    TempExShutdown();
    NvLangShutdown();
    NvDebugShutdown();
    AppIniFileShutdown();
    return status;
}

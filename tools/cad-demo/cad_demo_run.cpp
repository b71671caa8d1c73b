// Dorvik without a display, for tools/cad-demo.sh: the main window and the
// CAD link as the program starts them, the CAD tab set to transform from
// SRC to DST, "Start !" pressed; every question is answered Yes and the wait
// windows run offscreen.
//   cad-demo-run [--cad-platform N] [--route inhost|walker|vba|macro] [--vba-project FILE]
//                [--check BOX]... SRC DST [DRAWING...]
// (--check: one of the CAD tab's check boxes set, by its object name).
// The first connection runs as the window's: on the platform N as "/cad:N"
// sets it, else detected. A route named is then the one taken (vba: the
// project the first connection found, or FILE); without one the link's
// own choice stands. Without DRAWINGs the active drawing is transformed;
// DRAWINGs go on the list ("Lista plików"), each opened in the CAD,
// transformed and saved in its place.
// Exit status 0 when the run ended with "Transformacja zakończona" (and
// every drawing of the list is "Gotowe").
//   cad-demo-run --compare SRC DST IN.dxf SAVED
// transforms IN.dxf from SRC to DST by the DXF transformer and compares the
// drawing the CAD program saved with it: exit status 0 when every point of
// the model space is within 2 mm.
#include "app/DorvikMain.h"
#include "app/CadRoutes.h"
#include "app/FileTransform.h"
#include "app/DorvikSession.h"
#include "app/ProgramStartup.h"
#include "cadlink/CadLink.h"
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadConnect.h"
#include "cadlink/link/CadFirstConnection.h"
#include "cadlink/link/CadLinkState.h"
#include "cadlink/link/CadSettings.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/DrawingIo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Choose(TDorvikFrm& form, const char* comboName, const QString& system)
{
    auto* combo = form.findChild<QComboBox*>(comboName);
    const int index = combo ? combo->findText(system) : -1;
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

constexpr double kPointBound = 0.002;

// The saved drawing against the DXF transformer's on the same file.
int Compare(TDorvikFrm& form, const std::string& in, const std::string& saved)
{
    const std::string expected = saved + ".by-dxf-transformer.dxf";
    try {
        double testX = 0, testY = 0;
        const TFileReport report = TransformDXF(in, expected, false, testX, testY, form.FileTransformContext());
        if (report.UnchangedEntities > 0)
            std::fprintf(stderr, "The DXF transformer left %d entities unchanged.\n", int(report.UnchangedEntities));
        const std::vector<std::string> differences = CompareDrawingPoints(LoadDrawing(expected), LoadDrawing(saved), kPointBound);
        std::remove(expected.c_str());
        for (const std::string& d : differences)
            std::fprintf(stderr, "%s\n", d.c_str());
        if (!differences.empty()) {
            std::fprintf(stderr, "The saved drawing is not where the DXF transformer puts it.\n");
            return 1;
        }
        std::printf("Every point of the saved drawing is within 2 mm of the DXF transformer's.\n");
        return 0;
    } catch (const std::exception& e) {
        std::remove(expected.c_str());
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// The first connection as the window makes it: on the platform given as
// "/cad:" sets it, else by detection; then the route asked for. False
// (with the reason on stderr) when the route cannot be taken.
bool FirstConnection(int platform, const QString& route, const QString& vbaProject)
{
    if (platform != cpNone) {
        vmParseCommandLineArgs({"/cad:" + std::to_string(platform)});
    } else {
        vmInitialize();
        if (vmState.Linked)
            vmCloseLink();
    }
    TCadLinkState& s = vmState;
    if (s.Platform == cpNone || !s.Connected) {
        std::fprintf(stderr, "No CAD program was recognised.\n");
        return false;
    }
    std::fprintf(stderr, "Recognised: %s (platform %d, variant %d, point objects %d)\n", s.CadName.c_str(), s.Platform,
                 s.VersionCode, int(s.PointObjects));
    if (route == "vba") {
        if (!vbaProject.isEmpty())
            s.VbaProject = vbaProject.toStdString();
        s.UseVba = s.PreferVba = !s.VbaProject.empty();
        if (!s.UseVba) {
            std::fprintf(stderr, "%s has no VBA project of Dorvik's.\n", s.CadName.c_str());
            return false;
        }
        const bool dwg = s.Platform == cpAutoCad || s.Platform == cpAutoCadR14 || s.Platform == cpIntelliCad;
        if (dwg && OwnCadRoute(s.Platform, CadLinkCalls().RouteInfo()) != TCadRoute::DwgVba) {
            std::fprintf(stderr, "%s takes no VBA route.\n", s.CadName.c_str());
            return false;
        }
    } else if (!route.isEmpty()) {
        s.UseVba = s.PreferVba = false;
    }
    if (route == "inhost")
        s.ServerTested = -1;
    else if (!route.isEmpty())
        s.ServerTested = 0;
    return true;
}

} // namespace

// The offscreen platform's notes on what it cannot do are left out.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && !text.startsWith(QLatin1String("This plugin does not support")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietHandler);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int platform = 0;
    QString route, src, dst, vbaProject;
    QStringList files, checks;
    bool compare = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--compare")
            compare = true;
        else if (args[i] == "--cad-platform" && i + 1 < args.size())
            platform = args[++i].toInt();
        else if (args[i] == "--route" && i + 1 < args.size())
            route = args[++i];
        else if (args[i] == "--vba-project" && i + 1 < args.size())
            vbaProject = args[++i];
        else if (args[i] == "--check" && i + 1 < args.size())
            checks << args[++i];
        else if (src.isEmpty())
            src = args[i];
        else if (dst.isEmpty())
            dst = args[i];
        else
            files << args[i];
    }
    if (compare ? files.size() != 2
                : dst.isEmpty() || (!route.isEmpty() && !QStringList{"inhost", "walker", "vba", "macro"}.contains(route))) {
        std::fprintf(stderr, "usage: cad-demo-run [--cad-platform N] [--route inhost|walker|vba|macro] [--vba-project FILE]\n"
                             "                    [--check BOX]... SRC DST [DRAWING...]\n"
                             "       cad-demo-run --compare SRC DST IN.dxf SAVED\n");
        return 2;
    }

    DorvikProgramStartup();
    QCoreApplication::setApplicationName(QStringLiteral("Dorvik"));
    int status = 1;
    {
        TDorvikFrm form;
        TDorvikSession session(&form);
        form.show();
        form.findChild<QRadioButton*>("RadioButtonTtProj")->setChecked(true);
        form.findChild<QRadioButton*>("RadioButtonSingleDGN")->setChecked(true);
        if (!Choose(form, "ComboBoxProj1", src) || !Choose(form, "ComboBoxProj2", dst)) {
            std::fprintf(stderr, "unknown system: %s or %s\n", qPrintable(src), qPrintable(dst));
            DorvikProgramShutdown();
            return 2;
        }
        form.ComboBoxProj1Change();
        for (const QString& name : checks) {
            auto* box = form.findChild<QCheckBox*>(name);
            if (!box) {
                std::fprintf(stderr, "no check box %s\n", qPrintable(name));
                DorvikProgramShutdown();
                return 2;
            }
            box->setChecked(true);
        }
        form.ControlsUpdate();
        if (compare) {
            status = form.CheckTransformSetup() ? Compare(form, files[0].toStdString(), files[1].toStdString()) : 1;
            DorvikProgramShutdown();
            return status;
        }

        QString last;
        SetMessageResponder([&](const TMessageRequest& r) {
            std::fprintf(stderr, "%s\n", qPrintable(QString(r.text).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
            last = r.text;
            return int(mrYes);
        });
        // The windows run as they are; the not-running dialog is closed
        // ("Zakończ"), which ends the call.
        SetModalResponder([](QDialog& d) {
            if (d.objectName() == QLatin1String("VelmorrunerrFrm")) {
                std::fprintf(stderr, "The CAD program is not running.\n");
                return int(QDialog::Rejected);
            }
            return d.exec();
        });
        if (!FirstConnection(platform, route, vbaProject)) {
            SetModalResponder(nullptr);
            SetMessageResponder(nullptr);
            DorvikProgramShutdown();
            return 1;
        }
        auto* list = form.findChild<QTreeWidget*>("ListViewDGN");
        if (!files.isEmpty()) {
            auto* pages = form.findChild<QTabWidget*>("PageControl1");
            pages->setCurrentWidget(form.findChild<QWidget*>("TabSheetDGN"));
            std::vector<std::string> dropped;
            for (const QString& f : files)
                dropped.push_back(f.toStdString());
            form.WMDropFiles(dropped);
            form.findChild<QRadioButton*>("RadioButtonMultipleDGN")->setChecked(true);
        }

        form.BtnTransformCadNowClick();
        SetModalResponder(nullptr);
        SetMessageResponder(nullptr);
        const std::string done = GetTranslatedMessage("msgTransformationCompleted", "Transformacja zakończona");
        status = last == QString::fromStdString(done) ? 0 : 1;
        const QString completed = QString::fromStdString(GetTranslatedMessage("msgCompleted", "Gotowe"));
        if (list->topLevelItemCount() != files.size())
            status = 1;
        for (int i = 0; !files.isEmpty() && i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            std::fprintf(stderr, "%s: %s\n", qPrintable(item->text(2)), qPrintable(item->text(1)));
            if (item->text(1) != completed)
                status = 1;
        }
    }
    DorvikProgramShutdown();
    return status;
}

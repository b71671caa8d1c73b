// Sarnevo: the stand-in point-database viewer. Command line: a point file
// (read as sarnevobase.so reads it, with blanks and "NXYHK"), optionally
// "/cad:" with the platform code of the CAD program the caller works with,
// which the status line names. Shows the points in a table.
// For tests: with $DORVIK_SARNEVO_LOG set, the process id, the arguments
// and then the number of points read are written there, one a line, once
// the window is up.
#include "PointText.h"
#include "foundation/Encoding.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace {

QString Ansi(const std::string& text)
{
    return QString::fromStdString(AnsiToUtf8(text));
}

QString Number(double v)
{
    return v >= 1e20 ? QString() : QString::number(v, 'f', 3);
}

void LogRun(const QStringList& args, int points)
{
    const QByteArray logPath = qgetenv("DORVIK_SARNEVO_LOG");
    if (logPath.isEmpty())
        return;
    const QString path = QString::fromLocal8Bit(logPath);
    QFile log(path + ".part");
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    log.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    for (const QString& a : args)
        log.write(a.toUtf8() + "\n");
    log.write(QByteArray::number(points) + "\n");
    log.close();
    // Complete when it appears.
    QFile::remove(path);
    log.rename(path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString file, cad;
    for (const QString& a : args) {
        if (a.startsWith("/cad:", Qt::CaseInsensitive))
            cad = a.mid(5);
        else if (file.isEmpty())
            file = a;
    }
    std::vector<TPointRecord> points;
    if (!file.isEmpty())
        ReadPointFile(file.toStdString(), TPointTextSetup{}, [&](const TPointRecord& p) { points.push_back(p); });

    QWidget window;
    window.setWindowTitle(file.isEmpty() ? QString("Sarnevo") : "Sarnevo - " + file);
    auto* layout = new QVBoxLayout(&window);
    auto* table = new QTableWidget(static_cast<int>(points.size()), 5, &window);
    table->setHorizontalHeaderLabels({"Numer", "X", "Y", "H", "Kod"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < table->rowCount(); ++r) {
        const TPointRecord& p = points[static_cast<size_t>(r)];
        const QString cells[5] = {Ansi(p.nr), Number(p.x), Number(p.y), Number(p.h), Ansi(p.code)};
        for (int c = 0; c < 5; ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    QString status = QString("Punktów: %1").arg(points.size());
    if (!cad.isEmpty())
        status += QString(" | CAD: %1").arg(cad);
    layout->addWidget(new QLabel(status, &window));
    window.resize(520, 360);
    window.show();
    const int count = static_cast<int>(points.size());
    QTimer::singleShot(0, [args, count] { LogRun(args, count); });
    return app.exec();
}

// Karvex: a small window with a message and a button beside a running
// drawing transformation. Arguments: message, button caption, operation
// marker, cancel marker, optionally "X". The button creates the cancel
// marker; the window closes when the operation marker is gone.
// For tests: with $DORVIK_KARVEX_LOG set, the process id and then the
// arguments are written there, one a line, once the window is up; SIGUSR1
// presses the button.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>

namespace {

volatile std::sig_atomic_t gPressed = 0;

void OnPressSignal(int)
{
    gPressed = 1;
}

void CreateMarker(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.close();
}

void LogArguments(const QStringList& args)
{
    const QByteArray logPath = qgetenv("DORVIK_KARVEX_LOG");
    if (logPath.isEmpty())
        return;
    QFile log(QString::fromLocal8Bit(logPath) + ".part");
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    log.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n");
    for (const QString& a : args)
        log.write(a.toUtf8() + "\n");
    log.close();
    // Complete when it appears.
    QFile::remove(QString::fromLocal8Bit(logPath));
    log.rename(QString::fromLocal8Bit(logPath));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4)
        return 2;
    const QString operationFile = args[2];
    const QString cancelFile = args[3];

    QWidget window;
    window.setWindowTitle(args[0]);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(args[0], &window));
    auto* button = new QPushButton(args[1], &window);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [&] {
        CreateMarker(cancelFile);
        button->setEnabled(false);
    });

    std::signal(SIGUSR1, OnPressSignal);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (gPressed) {
            gPressed = 0;
            button->click();
        }
        if (!QFile::exists(operationFile))
            window.close();
    });
    poll.start(100);
    window.show();
    LogArguments(args);
    return app.exec();
}

// Karvex: a small window with a message and a button beside a running
// drawing transformation. Arguments: message, button caption, operation
// marker, cancel marker, optionally "X", then optionally "--parent=<pid>"
// (the window closes when that process has ended) and
// "--over=<left>,<top>,<width>,<height>" (the window opens centred over
// that rectangle, the starting program's window). The button creates the
// cancel marker; the window closes when the operation marker is gone.
// For tests: with $DORVIK_KARVEX_LOG set, the process id, the arguments
// and last the window's frame ("frame <left> <top> <width> <height>") are
// written there, one a line, once the window is up; SIGUSR1 presses the
// button.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void LogArguments(const QStringList& args, const QRect& frame)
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
    log.write(QString("frame %1 %2 %3 %4\n").arg(frame.left()).arg(frame.top()).arg(frame.width()).arg(frame.height())
                  .toUtf8());
    log.close();
    // Complete when it appears.
    QFile::remove(QString::fromLocal8Bit(logPath));
    log.rename(QString::fromLocal8Bit(logPath));
}

// The starting process, watched through a descriptor of its own, so a
// process id taken again by another program is not mistaken for it.
class TParentWatch {
public:
    explicit TParentWatch(pid_t pid) : pid_(pid)
    {
#ifdef SYS_pidfd_open
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        // Gone before it could be watched.
        gone_ = fd_ < 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    }
    ~TParentWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TParentWatch(const TParentWatch&) = delete;
    TParentWatch& operator=(const TParentWatch&) = delete;

    bool Ended()
    {
        if (gone_)
            return true;
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            gone_ = ::poll(&p, 1, 0) > 0;
        } else {
            gone_ = ::kill(pid_, 0) != 0 && errno == ESRCH;
        }
        return gone_;
    }

private:
    pid_t pid_;
    int fd_ = -1;
    bool gone_ = false;
};

struct TOptions {
    pid_t parent = 0;
    std::optional<QRect> over;
};

// The options after the four texts; "X" and what is not known are passed over.
TOptions ReadOptions(const QStringList& args)
{
    TOptions o;
    for (qsizetype i = 4; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith("--parent=")) {
            bool ok = false;
            const long pid = a.mid(9).toLong(&ok);
            if (ok && pid > 0)
                o.parent = static_cast<pid_t>(pid);
        } else if (a.startsWith("--over=")) {
            const QStringList v = a.mid(7).split(',');
            bool ok[4] = {false, false, false, false};
            if (v.size() == 4) {
                const QRect r(v[0].toInt(&ok[0]), v[1].toInt(&ok[1]), v[2].toInt(&ok[2]), v[3].toInt(&ok[3]));
                if (ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0)
                    o.over = r;
            }
        }
    }
    return o;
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
    const TOptions options = ReadOptions(args);
    std::optional<TParentWatch> parent;
    if (options.parent > 0)
        parent.emplace(options.parent);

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
    if (options.over) {
        window.adjustSize();
        QRect frame(QPoint(0, 0), window.size());
        frame.moveCenter(options.over->center());
        window.move(frame.topLeft());
    }

    std::signal(SIGUSR1, OnPressSignal);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (gPressed) {
            gPressed = 0;
            button->click();
        }
        if (!QFile::exists(operationFile) || (parent && parent->Ended()))
            window.close();
    });
    poll.start(100);
    window.show();
    LogArguments(args, window.frameGeometry());
    return app.exec();
}

/*
 * Waits for a file another program produces. WaitForFile first polls while the event loop runs.
 * Then, unless Options is 2, it shows a TWaitFrm whose timer polls once per tick and closes the
 * dialog when the file is reached, leaving the result in waitResult. State 1 needs only an entry
 * that is not a directory; any other State needs a file that opens and yields a byte. The return
 * is the reached state, or 0 when aborted, closed or timed out.
 */
#include "foundation/gui/Wait.h"

#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace {

// Far enough left to be off any screen; Options 1 keeps the window there until the limit passes.
constexpr int kOffScreenLeft = -5000;

// Set by the wait window's timer when the file is reached.
int waitResult = 0;
// The length of one limit second in the polling loop, set by SetWaitForFileSecond.
int secondMs = 1000;

// 1 or 2 when the file is there as State asks, else 0. A file that cannot
// be opened or read counts as not ready.
int FileReached(const std::string& fileName, int state)
{
    if (state == 1) {
        struct stat st;
        // An empty file already counts as reached for State 1.
        return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
    }
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f)
        return 0;
    char c;
    // One byte must be readable, so an empty file is not yet reached for State 2.
    const bool one = std::fread(&c, 1, 1, f) == 1;
    std::fclose(f);
    return one ? 2 : 0;
}

// Sleeps while the event loop keeps turning.
void PauseTurning(int milliseconds, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    // Without an application object this is a plain sleep and no events are handled.
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // The nested loop serves events with the given flags until the single-shot timer quits it;
    // PauseServing excludes user input, so clicks and keys wait.
    loop.exec(flags);
}

} // namespace

TWaitFrm::TWaitFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("WaitFrm"));
    setWindowTitle(QStringLiteral("Oczekiwanie..."));

    Info = new QLabel(QStringLiteral("Operacja w toku..."), this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setWordWrap(true);
    Info->setTextFormat(Qt::PlainText);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Info->setMinimumWidth(300);

    BitBtn1 = new QPushButton(QStringLiteral("Przerwij"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    // mrAbort makes WaitForFile return 0 whatever the file's state.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrAbort); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One tick per second; ftime counts ticks against flimit.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TWaitFrm::Timer1Timer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Info, 1);
    layout->addLayout(buttons);
}

void TWaitFrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show, but only the first one centres the window and starts the wait.
    if (activated_)
        return;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormActivate();
}

void TWaitFrm::FormActivate()
{
    // Only the first activation: a later one must not hide the window again.
    if (activated_)
        return;
    activated_ = true;
    // The centred x is kept so that the limit can bring the window back from off-screen.
    fleft = x();
    if (foptions == 1)
        move(kOffScreenLeft, y());
    Timer1->start();
}

void TWaitFrm::Timer1Timer()
{
    ++ftime;
    if (foptions == 1 && !limitNoted_ && ftime >= flimit) {
        limitNoted_ = true;
        // The window system may shift it by its frame: anything still far off counts.
        if (x() <= kOffScreenLeft / 2)
            move(fleft, y());
        setWindowTitle(ApplicationTitle());
        if (!finfo2.empty())
            Info->setText(QString::fromStdString(finfo2));
        else
            Info->setText(Info->text() + QLatin1Char(' ')
                          + QString::fromStdString(GetTranslatedMessage(
                              "WaitFrmMsg1",
                              "Limit czasu został przekroczony, możesz przerwać tę operację, "
                              "jeśli nie można jej wykonać.")));
    }
    // The file is polled on every tick, before and after the limit.
    const int reached = FileReached(filetowait, filestatetowait);
    if (reached) {
        Timer1->stop();
        // Stored before closing, so WaitForFile finds it once ExecModal returns.
        waitResult = reached;
        close();
    }
}

void PauseServing(int milliseconds)
{
    PauseTurning(milliseconds, QEventLoop::ExcludeUserInputEvents);
}

void SetWaitForFileSecond(int milliseconds)
{
    // Zero or a negative value restores 1000.
    secondMs = milliseconds > 0 ? milliseconds : 1000;
}

int WaitForFile(const std::string& FileName, int State, const std::string& Info, int Options,
                int LimitSeconds, const std::string& Info2)
{
    using Clock = std::chrono::steady_clock;
    // One limit second short of the limit: LimitSeconds 5 with secondMs 1000 polls for 4000 ms.
    // With LimitSeconds 0 the deadline has already passed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((LimitSeconds - 1) * secondMs);
    // The file is checked at least once; with Options 0 only once before the window appears.
    do {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        if (const int reached = FileReached(FileName, State))
            return reached;
        // Short pauses for a plain existence check, longer ones when the file must be opened.
        PauseTurning(State == 1 ? 10 : 700);
    } while (Options != 0 && Clock::now() < deadline);

    // Options 2 never shows a window and reports a timeout as 0.
    if (Options == 2)
        return 0;

    // Cleared so that an earlier wait's result cannot be returned.
    waitResult = 0;
    TWaitFrm frm;
    if (GlobalLanguage)
        GlobalLanguage->Translate();
    frm.Info->setText(QString::fromStdString(Info));
    frm.finfo2 = Info2;
    frm.flimit = LimitSeconds;
    frm.foptions = Options;
    frm.filetowait = FileName;
    frm.filestatetowait = State;
    // The window's limit counts ticks from zero, apart from the time already spent polling.
    frm.ftime = 0;
    const int modal = ExecModal(frm);
    frm.Timer1->stop();
    // Closing by the close box leaves waitResult at 0, so only a reached file returns nonzero.
    return modal == mrAbort ? 0 : waitResult;
}

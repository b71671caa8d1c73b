// Round trips to a second process of the session: an automation call with
// two doubles in and out (by reference), and the point exchange, a 25-byte
// WM_COPYDATA answered by a 21-byte WM_COPYDATA to the sender's window
// before the send returns. Goal: median under 20 us each.
#include "platform/Automation.h"
#include "platform/Session.h"
#include "platform/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The forked peer's pid, which main kills at the end.
pid_t gPeer = -1;
// This process's own window, passed as the reply target in each request.
TWindowHandle gOwn = 0;
// The two doubles of the last reply, written by the handler of main's window.
double gReply[2];

class TPointPeer : public TAutoDispatch {
public:
    TPointPeer()
    {
        // Writes the results back into the arguments: (5501234.25, 7401234.5) becomes (7401235.5,
        // 5501233.25).
        Method("TransformPoint", [](TAutoArgs& a) {
            double x = a[0].AsDouble(), y = a[1].AsDouble();
            a[0] = TVariant(y + 1);
            a[1] = TVariant(x - 1);
            return TVariant(true);
        });
    }
};

[[noreturn]] void RunPeer(int readyFd, pid_t parent)
{
    RegisterActiveObject("Dorvik.BenchPeer", std::make_shared<TPointPeer>());
    CreateSessionWindow("DorvikBenchPeer", "Bench peer", [](TWindowHandle, const TWindowMessage& m) -> std::intptr_t {
        // Only code 1 with at least 24 bytes is handled: two doubles in bytes 0 to 15 and the
        // reply window in bytes 16 to 23.
        if (m.msg != WM_COPYDATA || !m.copyData || m.copyData->dwData != 1 || m.copyData->cbData < 24)
            return 0;
        double xy[2];
        std::uint64_t replyTo;
        std::memcpy(xy, m.copyData->lpData, 16);
        std::memcpy(&replyTo, static_cast<const char*>(m.copyData->lpData) + 16, 8);
        // The reply is the two doubles followed by 5 zero bytes.
        char out[21] = {};
        std::memcpy(out, xy, 16);
        std::intptr_t result = 0;
        SendCopyData(static_cast<TWindowHandle>(replyTo), 0, 1, out, sizeof out, -1, result);
        return 1;
    });
    // This byte is written only after the object and the window exist, so the parent's read waits
    // until the peer is ready.
    char c = 1;
    (void)!::write(readyFd, &c, 1);
    // The loop ends once getppid no longer returns the original parent, that is, after the parent
    // has gone.
    RunMessageLoop([parent] { return ::getppid() != parent; });
    ::_exit(0);
}

void BM_CallTwoDoubles(benchmark::State& state)
{
    TAutoObjectPtr peer = GetActiveObject("Dorvik.BenchPeer");
    TAutoArgs args{TVariant(5501234.25), TVariant(7401234.5)};
    for (auto _ : state) {
        // Because args is reused, each call takes the previous outputs: (x, y) goes to (y+1, x-1)
        // and back to (x, y), so the values never drift.
        peer->Invoke("TransformPoint", args);
        benchmark::DoNotOptimize(args[0].AsDouble());
    }
}
BENCHMARK(BM_CallTwoDoubles)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CopyDataPointExchange(benchmark::State& state)
{
    TWindowHandle target = FindWindow("DorvikBenchPeer", "");
    // The 25th byte stays zero; the peer reads only the first 24.
    char request[25] = {};
    double xy[2] = {5501234.25, 7401234.5};
    std::uint64_t replyTo = gOwn;
    std::memcpy(request, xy, 16);
    std::memcpy(request + 16, &replyTo, 8);
    for (auto _ : state) {
        std::intptr_t result = 0;
        // A failed send, or a result other than the peer's 1, marks the run with an error.
        if (!SendCopyData(target, gOwn, 1, request, sizeof request, 5000, result) || result != 1)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(gReply[0]);
    }
}
BENCHMARK(BM_CopyDataPointExchange)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Ignoring SIGPIPE makes a write to a closed pipe fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    char templ[] = "/tmp/dorvik-bench-XXXXXX";
    const std::string root = ::mkdtemp(templ);
    ::setenv("DORVIK_RUNTIME_DIR", (root + "/rt").c_str(), 1);
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    pid_t parent = ::getpid();
    gPeer = ::fork();
    if (gPeer == 0)
        RunPeer(fds[1], parent);
    char c;
    if (::read(fds[0], &c, 1) != 1)
        return 1;
    // Created only after the peer is ready; the handler keeps the first 16 bytes of any
    // WM_COPYDATA of at least that size.
    gOwn = CreateSessionWindow("DorvikBench", "Bench", [](TWindowHandle, const TWindowMessage& m) -> std::intptr_t {
        if (m.msg == WM_COPYDATA && m.copyData && m.copyData->cbData >= 16) {
            std::memcpy(gReply, m.copyData->lpData, 16);
            return 1;
        }
        return 0;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SessionShutdown();
    ::kill(gPeer, SIGKILL);
    ::waitpid(gPeer, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}

// cadhost: the simulated CAD program, one product per run: the AutoCAD and
// IntelliCAD families, MicroStation, TurboCAD, DesignCAD and Corel. See
// tools/cadhost/README.md.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "foundation/SafeFile.h"
#include "foundation/MyUtls.h"
#include "platform/Session.h"
#include "tools/cadhost/acad/CadSession.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/host/HostSession.h"
#include "tools/cadhost/host/PlatformLink.h"
#include "tools/cadhost/mstn/MstnSession.h"

namespace {

// Printed for --help and appended to every argument error.
const char* kUsage =
    "usage: cadhost --profile NAME|FILE [--drawing FILE] [--save FILE] [--journal FILE]\n"
    "               [--picks FILE] [--script FILE|-] [--serve]\n"
    "Without --script the command lines are read from standard input until QUIT or its end.\n"
    "With --serve, after the script the program joins the user's session (main window,\n"
    "DDE, automation objects), prints \"ready HANDLE\" and serves until QUIT or SIGTERM.\n";

// Set only by the signal handler; the volatile sig_atomic_t type lets the serve loop read it
// reliably between polls.
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int)
{
    gStopSignal = 1;
}

// Exits with 2 for setup failures, apart from the 1 used when the final save fails.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "cadhost: %s\n", text.c_str());
    return 2;
}

std::string ExeDir(const char* argv0)
{
    char buf[4096];
    // readlink does not add a terminating NUL, so the returned length bounds the string; on
    // failure argv[0] is used, and a path with no slash gives ".".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
    size_t s = p.rfind('/');
    return s == std::string::npos ? "." : p.substr(0, s);
}

} // namespace

int main(int argc, char** argv)
{
    std::string profileArg, drawing, save, journal, picks, script;
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value; an option given last with no value makes
        // ok false and reports a bad argument. A repeated option keeps its last value.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--profile") ok = value(profileArg);
        else if (a == "--drawing") ok = value(drawing);
        else if (a == "--save") ok = value(save);
        else if (a == "--journal") ok = value(journal);
        else if (a == "--picks") ok = value(picks);
        else if (a == "--script") ok = value(script);
        else if (a == "--serve") serve = true;
        else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else ok = false;
        if (!ok)
            return Fail("bad argument \"" + a + "\"\n" + kUsage);
    }
    if (profileArg.empty())
        return Fail(std::string("--profile is required\n") + kUsage);

    TCadProfile profile;
    try {
        profile = LoadProfile(FindProfileFile(profileArg, ExeDir(argv[0])));
        MaterializeProgramFile(profile);
    } catch (const EProfileError& e) {
        return Fail(e.what());
    }
    std::unique_ptr<TCadSession> cad;
    std::unique_ptr<mstn::TMstnSession> other;
    // Exactly one of cad and other is set from here on, and every later branch picks whichever
    // exists.
    if (IsAcadFamily(profile))
        cad = std::make_unique<TCadSession>(profile);
    else
        other = std::make_unique<mstn::TMstnSession>(profile);
    TJournal& log = cad ? cad->Journal() : other->Journal();
    TPickScript& pickScript = cad ? cad->Picks() : other->Picks();
    // Without --journal the entries are discarded rather than written.
    if (journal.empty())
        log.DropEntries();
    else if (!log.Open(journal))
        return Fail("cannot open the journal \"" + journal + "\"");
    try {
        if (!picks.empty())
            pickScript.LoadFile(picks);
    } catch (const std::runtime_error& e) {
        return Fail(e.what());
    }
    try {
        if (!drawing.empty())
            cad ? cad->OpenDrawing(drawing) : other->OpenDrawing(drawing);
    } catch (const EDrawingError& e) {
        return Fail(e.what());
    }
    if (cad)
        cad->SetSaveTarget(save);
    else
        other->SetSaveTarget(save);

    THostSession host = cad ? THostSession(*cad) : THostSession(*other);
    host.Start();
    // Lines for the cad session get a carriage return appended as Enter; every line is followed by
    // an idle pass.
    auto typed = [&](const std::string& line) {
        host.KeyIn(cad ? line + "\r" : line);
        host.Idle();
    };
    std::string text;
    // A script of "-" falls through to standard input, which is read only when not serving.
    if (!script.empty() && script != "-") {
        if (!ReadFileBytes(script, text))
            return Fail("cannot read the script \"" + script + "\"");
        for (const auto& line : SplitTextLines(text)) {
            typed(line);
            if (host.QuitRequested())
                break;
        }
    } else if (!serve) {
        std::string line;
        while (!host.QuitRequested() && std::getline(std::cin, line)) {
            // Drops the CR of CRLF input; cad output is printed and cleared after each line so
            // replies appear in step.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            typed(line);
            if (cad) {
                std::fputs(cad->output.c_str(), stdout);
                cad->output.clear();
            }
            std::fflush(stdout);
        }
    }
    // Serving starts only if the script did not already quit.
    if (serve && !host.QuitRequested()) {
        std::signal(SIGTERM, OnStopSignal);
        std::signal(SIGINT, OnStopSignal);
        TPlatformLink link(host);
        const bool microStation = profile.family == "MicroStation";
        // The profile's family picks the DDE topic: "keyin" for that one family, "SYSTEM" for all
        // others.
        if (!link.Start(profile.ddeServices, {microStation ? "keyin" : "SYSTEM"}))
            return Fail("cannot join the user's session (no usable runtime folder)");
        // "ready" with the window handle tells the launching process that the session can be used.
        std::printf("ready %llu\n", static_cast<unsigned long long>(link.MainWindow()));
        std::fflush(stdout);
        auto done = [&] { return host.QuitRequested() || gStopSignal != 0; };
        // Each round runs the message loop (50 is its wait argument) until done() holds, then
        // gives the session an idle pass.
        while (!done()) {
            RunMessageLoop(done, 50);
            host.Idle();
        }
        link.Stop();
    }
    // The host stops before saving. Each session saves only when --save was given and it has
    // something to save, judged by HasDrawing or IsMicroStation.
    host.Stop();
    try {
        if (cad && !save.empty() && cad->HasDrawing())
            cad->SaveDrawingNow();
        if (other && !save.empty() && other->IsMicroStation())
            other->Save(save);
    } catch (const EDrawingError& e) {
        std::fprintf(stderr, "cadhost: %s\n", e.what());
        return 1;
    }
    return 0;
}

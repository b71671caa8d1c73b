#pragma once
// A minimal in-process stand-in of a running CAD program, left for the
// MicroStation probe tables: one application object with the members the channels call (the
// AutoCAD-family document, the IntelliCAD point library and model space,
// MicroStation's input queue), a DDE server, a journal of everything it is
// sent, scripted CMDACTIVE and system-variable answers, and a runner of
// the generated BASIC macros' file statements.
#include "cadlink/CadChannels.h"
#include "cadlink/CadConnect.h"
#include "cadlink/CadDde.h"
#include "cadlink/CadLinkState.h"
#include "cadlink/CadSeams.h"
#include "foundation/AppIniFile.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Automation.h"
#include "tests/foundation/Scratch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TStandInCad {
public:
    TStandInCad();
    ~TStandInCad();
    TStandInCad(const TStandInCad&) = delete;
    TStandInCad& operator=(const TStandInCad&) = delete;

    // Registers the application as the running object of progId.
    void Register(const std::string& progId);
    TAutoObjectPtr App() const { return app_; }
    std::unique_ptr<TCadDdeConversation> NewDdeConversation();

    // What it was sent, in order, as "channel: text": SendCommand,
    // RunCommand, EvaluateLispExpression, SendKeyIn, QueueCommand (the input
    // queue's SendCommand), MbeSendCommand, DDE, StartDefaultCommand,
    // SetVariable (name=value), the VBA members (LoadDVB, RunMacro, ...),
    // and "Expanded": a key-in with ";@file" as MicroStation runs it.
    std::vector<std::string> Journal() const;
    // The journal lines of one channel, without the channel.
    std::vector<std::string> Sent(const std::string& channel) const;
    void Note(const std::string& channel, const std::string& text);

    // Scripted answers. Each CMDACTIVE read takes the next entry (nullopt:
    // the read raises); when none is left, cmdActiveRest.
    std::deque<std::optional<int>> cmdActive;
    std::optional<int> cmdActiveRest = 0;
    int cmdActiveReads = 0;
    // Members that raise when called or read.
    std::set<std::string> raising;
    // System variables (names in upper case).
    std::map<std::string, TVariant> vars;
    // Values of these types are refused by SetVariable.
    std::set<TVarType> refusedTypes;
    // Each SetVariable of "TRUSTEDPATHS" takes the next answer (true: taken);
    // when none is left it is taken; trustedNormalise stores it without
    // its trailing ";".
    std::deque<bool> trustedAnswers;
    bool trustedNormalise = false;
    // Handles of the model-space items.
    std::vector<std::string> handles;

    // MicroStation: "MACRO file" runs the macro (at once, or after the
    // earlier ones on a worker when queued). Its source, or "<missing>"
    // when the file was gone, is kept in Macros().
    bool queued = false;
    bool ignoreMacros = false;  // nothing it is sent runs
    // Values that a macro's "Print #n,name" of a bare variable prints.
    std::map<std::string, std::string> macroValues;
    std::vector<std::string> Macros() const;
    // AutoLISP files named by "(load ...)": their text when they existed
    // at that moment, else "<missing>".
    std::vector<std::string> Loaded() const;
    std::set<std::string> ddeServices = {"Ustn", "AutoCAD.DDE"};

    // Everything a command channel receives.
    void Receive(const std::string& channel, const std::string& text);

private:
    void RunMacro(const std::string& file);
    void Worker();

    TAutoObjectPtr app_;
    std::vector<int> cookies_;
    mutable std::mutex mutex_;
    std::vector<std::string> journal_;
    std::vector<std::string> macros_;
    std::vector<std::string> loaded_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stop_ = false;
    std::thread worker_;
};

#pragma once
// One run of the simulated CAD program: the profile, the open drawing, the
// system variables, the AutoLISP interpreter, the command line, the VBA
// projects, the scripted picks and the journal. The automation objects of
// the object model (ObjModel.h) and the command line work on it.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Automation.h"
#include "tools/cadhost/acad/SysVars.h"
#include "tools/cadhost/drawing/Drawing.h"
#include "tools/cadhost/lisp/Lisp.h"
#include "tools/cadhost/session/Journal.h"
#include "tools/cadhost/session/Picks.h"
#include "tools/cadhost/session/Profile.h"

class TCommandLine;

// Asks the transformation's point service for one point (X northing,
// Y easting); false when no answer came. The target is the window handle
// that the parameter file names.
using TPointRequester = std::function<bool(long long target, double x, double y, double& nx, double& ny)>;

// A parsed command-line input: a word, a point, a selection or a LISP value.
struct TCmdToken {
    enum class TKind { Text, Point, Selection, Number } kind = TKind::Text;
    std::string text;
    TPoint3 point;
    double number = 0;
    std::vector<std::string> handles;
};

class TCadSession : public TLispHost {
public:
    explicit TCadSession(TCadProfile profile);
    ~TCadSession() override;
    TCadSession(const TCadSession&) = delete;
    TCadSession& operator=(const TCadSession&) = delete;

    const TCadProfile& Profile() const { return profile_; }
    int PlatformCode() const { return profile_.family == "AutoCAD" ? 12 : 21; }
    TJournal& Journal() { return journal_; }
    TPickScript& Picks() { return picks_; }
    TSysVars& Vars() { return vars_; }
    TLispInterp& Lisp() { return *lisp_; }
    TCommandLine& CommandLine() { return *commandLine_; }

    // The open drawing; raises EAutoError when none is open.
    TDrawing& Drawing();
    bool HasDrawing() const { return documentOpen_; }
    void OpenDrawing(const std::string& path);  // raises EDrawingError
    void NewDrawing();
    void CloseDrawing();
    // Saves to the save target (--save) while the drawing it was given for
    // is open, else to the drawing's own file.
    void SaveDrawingNow();
    void SetSaveTarget(const std::string& path)
    {
        saveTarget_ = path;
        saveSerial_ = documentSerial_;
    }
    const std::string& SaveTarget() const { return saveTarget_; }
    // The main window's caption, as Application.Caption gives it: the
    // profile's with the drawing's file name for "%s".
    std::string Caption() const;
    // Called when a drawing is opened, made or closed (the caption follows).
    std::function<void()> onDocumentChanged;
    // Bumped whenever another drawing is opened, so objects of the old one fail.
    int DocumentSerial() const { return documentSerial_; }

    // The current selection (PICKFIRST), used by ssget "_I".
    std::vector<std::string> currentSelection;

    // System variables through the object model or the command line;
    // GetVariable raises EAutoError(aeFailed) for an unknown name.
    TVariant GetVariable(const std::string& name);
    void SetVariable(const std::string& name, const TVariant& value);

    // The command line: key-ins, SendCommand texts, DDE executes. A
    // queued profile keeps the text until the next idle point.
    void SendCommand(const std::string& text, const std::string& origin);
    void RunPending();
    bool HasPending() const { return !pending_.empty(); }
    void NoteCommandRun();  // CMDACTIVE busy reads restart

    // Drawing points of the object model: arrays or point objects.
    TVariant MakePointValue(const TPoint3& p) const;
    TPoint3 ReadPointValue(const TVariant& v) const;  // raises EAutoError(aeTypeMismatch)

    // Faults of the profile: raises for "raise" and for a busy count left;
    // returns true for "ignore".
    bool ApplyFault(const std::string& object, const std::string& member, const std::string& access);

    // The object model's root object (registered under the ProgIDs by Start).
    TAutoObjectPtr Application();
    TAutoObjectPtr ActiveDocumentObject();
    TAutoObjectPtr EntityObject(const std::string& handle);  // raises for an unknown handle
    // Registers the application under every ProgID of the profile.
    void RegisterObjects();
    void RevokeObjects();

    // VBA projects.
    std::set<std::string> loadedProjects;
    TPointRequester pointRequester;

    // Command-line output (prompts, messages), kept for tests.
    std::string output;

    // TLispHost.
    TL Entget(const std::string& handle, bool allApps) override;
    std::string EntNext(const std::string& handle) override;
    std::string EntLast() override;
    bool EntityExists(const std::string& handle) override;
    std::vector<std::string> SelectAll() override;
    std::vector<std::string> Selection() override;
    TL GetVar(const std::string& name) override;
    TL SetVar(const std::string& name, const TL& value) override;
    void Command(const std::vector<TL>& args) override;
    TL GetPoint(const std::string& prompt, const TL& base) override;
    TL GetCorner(const std::string& prompt, const TL& base) override;
    TL EntSel(const std::string& prompt) override;
    void Print(const std::string& text) override;
    TAutoObjectPtr AcadObject() override { return Application(); }
    TAutoObjectPtr ObjectOfHandle(const std::string& handle) override { return EntityObject(handle); }
    void Journal(const std::string& kind, const std::string& name, const std::string& detail) override;
    bool MayLoad(const std::string& path) override;

    // Set by the QUIT command: the program ends after the current input.
    bool quitRequested = false;

    // The main window handle that the window layer gave the CAD; 0 none yet.
    long long windowHandle = 0;

    // Interactive input shared by LISP and the object model.
    TPick NextPick(const std::string& prompt, const std::string& what);

    // The view: centre and height, changed by the zoom commands.
    TPoint3 viewCenter;
    double viewSize = 100;

private:
    TSysVar ComputedVar(const std::string& name) const;

    TCadProfile profile_;
    TJournal journal_;
    TPickScript picks_;
    TSysVars vars_;
    TDrawing drawing_;
    bool documentOpen_ = false;
    int documentSerial_ = 0;
    std::string saveTarget_;
    int saveSerial_ = -1;
    std::unique_ptr<TLispInterp> lisp_;
    std::unique_ptr<TCommandLine> commandLine_;
    std::vector<std::pair<std::string, std::string>> pending_;
    int busyReads_ = 0;
    size_t cmdActiveReads_ = 0;  // reads answered from the profile's CmdActiveAnswers
    std::map<std::string, int> busyLeft_;
    TAutoObjectPtr app_;
    std::vector<int> cookies_;
};

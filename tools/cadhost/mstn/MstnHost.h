#pragma once
// The simulated MicroStation: one design, the key-in queue run in order,
// the BASIC macros with their extension objects, the VBA projects and the
// object model of version 8 on. The cadhost executable constructs one
// TMstnHost from its profile and drawing and routes DDE executes, object
// lookups and its journal and picks to it (see README.md).
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Automation.h"
#include "tools/cadhost/mstn/MstnBasic.h"
#include "tools/cadhost/mstn/MstnDesign.h"
#include "tools/cadhost/session/Journal.h"
#include "tools/cadhost/session/Profile.h"

namespace mstn {

// The product: the profile of the run (Family "MicroStation", keys in
// tools/cadhost/README.md).
using TMstnProfile = ::TCadProfile;
// A MicroStation V8i profile as the profile file gives it, for a host
// made without a file.
TMstnProfile DefaultMstnProfile();

// One answer of the user to a prompt.
struct TMstnInput {
    enum class TKind : std::uint8_t { DataPoint, Reset, Command };
    TKind kind = TKind::Reset;
    TMstnPoint point;
    int view = 1;
    std::string command;
    std::int64_t elementId = 0;  // a data point on this element when not 0
};

using TMstnPicks = std::function<TMstnInput(const std::string& prompt)>;
using TMstnVbaMacro = std::function<void()>;
using TMstnDesignLoader = std::function<bool(const std::string& path, TMstnDesign& design)>;

// BASIC input-type codes, the same as the object model's.
constexpr int kInputCommand = 1, kInputReset = 2, kInputDataPoint = 3;

class TMstnHost {
public:
    TMstnHost(TMstnProfile profile, TMstnDesign design);
    ~TMstnHost();
    TMstnHost(const TMstnHost&) = delete;
    TMstnHost& operator=(const TMstnHost&) = delete;

    const TMstnProfile& Profile() const { return profile_; }
    TMstnDesign& Design() { return design_; }
    // The run's journal (kinds in tools/cadhost/README.md); none: not journalled.
    void SetJournal(TJournal* journal) { journal_ = journal; }
    // Without picks every prompt is answered by a reset.
    void SetPicks(TMstnPicks picks) { picks_ = std::move(picks); }
    // "RD=" opens designs through it; the default reads JSON.
    void SetDesignLoader(TMstnDesignLoader loader) { loader_ = std::move(loader); }
    // "FILEDESIGN" (and "SAVE DESIGN") saves through it; "EXIT" and "QUIT"
    // set exitRequested.
    void SetDesignSaver(std::function<void()> saver) { saver_ = std::move(saver); }
    bool exitRequested = false;
    // A macro of the VBA projects, by the name that "VBA RUN" gives.
    void RegisterVbaMacro(const std::string& name, TMstnVbaMacro macro);

    // The key-in queue: texts (";" separates key-ins), data points and
    // resets, run in order by RunQueue. DDE executes and SendCommand queue;
    // KeyIn queues and runs. A MACRO key-in the profile refuses
    // (RefusedMacrosFrom) raises EAutoError and nothing of the text is queued.
    void QueueKeyIn(const std::string& text);
    void QueueDataPoint(const TMstnPoint& p, int view = 1);
    void QueueReset();
    // Nested: from a macro waiting for input, which lets the queue run.
    void RunQueue(bool nested = false);
    void KeyIn(const std::string& text);
    // A key-in of the object model: at once, or with the profile's
    // QueuedKeyIns at the next idle point.
    void KeyInFromObjects(const std::string& text);
    size_t QueuedCount() const { return queue_.size(); }

    // Runs a BASIC macro file or text now; key-ins it sends run after it.
    TBasicResult RunMacroFile(const std::string& path);
    TBasicResult RunMacroText(const std::string& source, const std::string& name);

    // The application object of the object model: "MicroStationDGN.Application"
    // from version 8 on, the smaller "MicroStation.Application" of 95/SE/J.
    TAutoObjectPtr Application();

    bool SaveJson(const std::string& path) const { return design_.Save(path); }

    // Visible state, for tests and the journal.
    std::string statusText, promptText, commandText, messageText;
    std::string activeCommand;  // empty: the default command (element selection)
    bool fenceDefined = false;
    TMstnPoint fenceLow, fenceHigh;
    std::map<int, TMstnPoint> viewCenters;
    std::vector<std::string> loadedVbaProjects;
    std::map<std::string, std::string> appVariables;
    bool batchMode = false;
    std::map<std::string, int> faultsLeft;  // "raise N" faults of the object model still to come
    bool echo = true;
    int messages = 1;

    // The element under a point (header position, component position);
    // false when none lies within the locate tolerance.
    bool LocateAt(const TMstnPoint& p, int& headerPos, int& componentPos) const;
    double locateTolerance = 1.0;

    // Used by the extension objects.
    void Journal(const std::string& event, const std::vector<std::pair<std::string, TJson>>& fields);
    TMstnInput AskInput(const std::string& prompt);
    int located = -1, locatedComponent = -1;  // MbeState.locate... and MbeLocateElement
    TMstnInput lastInput;
    int lastInputType = kInputReset;
    bool locateActive = false;
    void SetGlobalOriginMaster(double x, double y, double z);
    void GlobalOriginMaster(double& x, double& y, double& z) const;

private:
    struct TQueued {
        bool isPoint = false;
        bool isReset = false;
        std::string text;
        TMstnInput input;
    };
    void RunOne(const std::string& keyin);
    void DataPoint(const TMstnInput& in);
    void Reset();
    std::vector<std::string> SplitKeyIns(const std::string& text) const;

    TMstnProfile profile_;
    TMstnDesign design_;
    TJournal* journal_ = nullptr;
    TMstnPicks picks_;
    TMstnDesignLoader loader_;
    std::function<void()> saver_;
    std::map<std::string, TMstnVbaMacro> vba_;
    std::deque<TQueued> queue_;
    std::vector<TMstnPoint> commandPoints_;
    bool running_ = false;
    int panView_ = 1;
    int macroDepth_ = 0;
    int ignoredMacros_ = 0;
    int macroKeyIns_ = 0;  // MACRO key-ins sent, for RefusedMacrosFrom
    TAutoObjectPtr app_;
};

// The BASIC extension of a host: MbeElement, MbeElementSet, MbeSetMember,
// MbeState, MbeDgnInfo, MbeSession, MbeCurrentTransform, the Mbe
// procedures and the MBE_ constants.
std::unique_ptr<TBasicExtension> MakeMbeExtension(TMstnHost& host, int optionBase);

// The macros of the VBA project ("RasterProc.GenerateRasterList3", which
// writes "Vostrel_out.tmp" in the temporary folder).
void RegisterMstnVbaMacros(TMstnHost& host);

// The object model's application object of a host.
TAutoObjectPtr MakeMstnApplication(TMstnHost& host);
TAutoObjectPtr MakeMstnV7Application(TMstnHost& host);
// A new "MicroStationDGN.ElementScanCriteria" of the object model.
TAutoObjectPtr MakeMstnScanCriteria(TMstnHost& host);

} // namespace mstn

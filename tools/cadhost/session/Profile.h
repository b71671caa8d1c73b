#pragma once
// The product that one run of the simulated CAD program stands for, read
// from a profile file (profiles/*.ini, keys in README.md): its names and
// texts, ProgIDs, window, DDE services, behaviour switches and the faults
// injected per member. A damaged profile raises EProfileError.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class EProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fault of one member: "raise [N]" (the call fails; with N only the
// first N calls), "ignore" (a written
// value is accepted and dropped), "busy N" (the first N calls are rejected
// as by a busy program, then the member works), "late [N]" (the program
// stalls for LateAnswerMs, then carries the call out and answers; with N
// only the first N calls).
struct TFault {
    enum class TKind { None, Raise, Ignore, Busy, Late, Stop } kind = TKind::None;
    int count = 0;
};

struct TCadProfile {
    std::string profileName;   // file name without ".ini"
    std::string family;        // "AutoCAD", "IntelliCAD", "MicroStation", "TurboCAD", "DesignCAD", "Corel"
    std::string name;          // application Name
    std::string fullName;      // application FullName (program file)
    std::string path;          // application Path
    std::string version;       // application Version text
    std::string programFileDate;  // "YYYY-MM-DD": a stand-in program file is made with this date
    std::string caption;       // main window caption
    std::string windowClass;
    std::vector<std::string> progIds;
    std::vector<std::string> ddeServices;
    std::vector<std::string> classFactories;  // creatable ProgIDs: creating one gives the application object
    std::string onCreate = "object";  // "object", "raise" or "hang": what a creation does
    std::string documentFolder;   // folder of a new drawing's FullName
    bool pointObjects = false;    // points are objects with x, y, z
    int modelSpaceIndexBase = 0;  // 1: Item(0) raises, items are 1..Count
    std::string vba = "none";     // "installed", "blocked" or "none"
    std::string vbaProjectKind;   // "DVB", "ZVB" or "VBI": the Load/Unload methods
    int secureLoad = 1;
    bool trustedPathsWritable = true;
    bool queuedSendCommand = false;
    bool idleSendCommand = false;  // queued texts run only at an idle point, never inside a call
    int cmdActiveBusyReads = 0;   // CMDACTIVE reads busy after each command
    int lateAnswerMs = 2000;      // how long a "late" fault stalls the program
    std::vector<std::string> cmdActiveAnswers;  // CMDACTIVE reads of the run in order ("fail": raises)
    std::vector<std::string> setVariableRefuses;  // value types SetVariable refuses: Integer, Double, String
    std::string lisp = "prompt";  // "prompt", "lsp-command", "lisp-command" or "none"
    bool runCommand = false;      // application RunCommand (IntelliCAD)
    bool evaluateLisp = false;    // document EvaluateLispExpression
    std::map<std::string, std::string> variables;  // initial system variables
    std::map<std::string, TFault> faults;          // by "Member", "Member:get|put|call"
    // [MicroStation]
    int generation = 8;        // 7: 95/SE/J, 8: V8/XM/V8i, 10 and later: object model only
    int msProduct = 2;         // MbeSession.msProduct
    bool basic = true;         // BASIC macros (the MACRO key-in)
    bool objectModel = true;   // the application object under the ProgIDs
    bool queuedKeyIns = false; // object-model key-ins wait for the idle point, as DDE ones do
    int ignoredMacros = 0;     // the first MACRO key-ins are taken and never run
    int refusedMacrosFrom = 0; // from this MACRO key-in on (from 1) the send is refused; 0 never
    double unitFactor = 0;     // the active model's UnitFactor; 0: the model reports none
    bool textNodeMoveFails = false;  // BASIC's MbeElement.Move leaves a text node where it is
    // [DesignCAD]
    bool designCad2d = false;  // without the three-dimensional interface

    // Fault of a member for an access ("get", "put" or "call"); the
    // specific key wins over the bare member name. Names ignore case.
    TFault FaultFor(const std::string& member, const std::string& access) const;
    // The same for a member of an object: "Object.Member" before "Member".
    TFault FaultForObject(const std::string& object, const std::string& member, const std::string& access) const;
};

// NAME is looked up as profiles/NAME.ini beside the executable, then in
// $CADHOST_PROFILE_DIR, then in the source tree; a name with "/" or ".ini"
// is a file.
std::string FindProfileFile(const std::string& nameOrFile, const std::string& exeDir);
// Every Family value: the AutoCAD and IntelliCAD families of the command
// line, MicroStation, and the small object models of TurboCAD, DesignCAD, Corel.
const std::vector<std::string>& AllFamilies();
// families: the Family values accepted.
TCadProfile LoadProfile(const std::string& file, const std::vector<std::string>& families = AllFamilies());
// "AutoCAD" and "IntelliCAD": the products of the command line and AutoLISP.
bool IsAcadFamily(const TCadProfile& p);
// One [Faults] value ("raise", "ignore", "busy N"); raises EProfileError.
TFault ParseFault(const std::string& key, const std::string& value);

// With ProgramFileDate set: makes a stand-in program file of that date in
// the user's temporary folder (so a check of the program file's date has a
// real file to look at) and points FullName and Path at it.
void MaterializeProgramFile(TCadProfile& p);

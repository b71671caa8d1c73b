#pragma once
// The CAD link's one module-level state: which program it is attached to,
// by which road, its switches and the automation objects taken from it.
// Read and changed by every routine of the CAD link; one instance for the
// life of the program, on the user-interface thread only.
#include "cadlink/link/CadCodes.h"
#include "cadlink/link/CadDde.h"
#include "platform/Automation.h"

#include <array>
#include <memory>
#include <string>

// The roads "/cad:" turned off on the command line, for the platform it
// named; Platform 0 when the command line named none.
struct TCadCommandLineSwitches {
    int Platform = 0;
    bool Dde = false, NoPreferVba = false, NoUseVba = false;
};

struct TCadLinkState {
    int Platform = cpNone;        // TCadPlatform
    int VersionCode = cvNone;     // TCadVersionCode
    float CadVersion = 0;         // as vmGetCadVersion last read it
    std::string CadName = "CAD";  // display name in messages and logs
    std::string NotRespondingText;

    bool Linked = false;     // the link is open
    bool Connected = false;  // the last attempt reached the program

    // Switches (registry settings of the current platform key).
    bool UseOle = true;
    bool UseVba = true;
    bool PreferVba = true;
    int ComObjMode = 1;
    std::string IcadClassString = "ICAD.Application";
    bool UseAutoSettings = true;
    bool AutoDetectPlatform = true;
    std::array<int, 8> PlatformOrder{2, 1, 21, 12, 11, 41, 31, 60};
    // Stored and shown only.
    bool Lock = false;
    bool IcadUseDxf = true;
    bool IcadTestRasterObjBug = false;
    bool IcadOnlyTfw = false;
    bool DesignCadEx17DisableMacros = true;

    std::string VbaProject;
    std::string CancelPrefix = "(command)\r";
    bool ShowNotRunningDialog = true;
    // The user ended the call in the not-running dialog ("Zakończ"): until
    // that call is over no first connection or attempt is made and no
    // not-running dialog is shown.
    bool CallEndedByUser = false;
    bool Detecting = false;
    bool VbaCheckPending = false;
    bool VbaCheckRan = false;  // the VBA check was made for the program attached
    TCadCommandLineSwitches CommandLine;
    // A program recognised afresh gets the command line's switches once the
    // first connection's link is closed.
    bool CommandLineSwitchesDue = false;
    bool AppSupplied = false;
    TVariant SuppliedApp;
    bool InHost = false;
    int ServerTested = -1;    // -1 not tested, 0 failed or not applicable, 1 answered
    int DdeServiceIndex = 0;  // 1-based position of the AutoCAD DDE service that answered
    int AttachedProcess = 0;  // the process the link last reached, 0 unknown
    std::string FoundProgId;     // the ProgID the application was last found by
    std::string ZwCadPlusProgId; // the one a ZwCAD+ turned from platform 21 to 12 was found by

    // Automation objects.
    TVariant App;
    TVariant Document;
    TVariant Utility;
    TVariant ModelSpace;
    TVariant View;
    TAutoObjectPtr LastAppInterface;  // of the last application object taken
    std::string LastDrawingName;

    // Flags for the channels, the picks and the drawing operations.
    bool PointObjects = true;          // IntelliCAD family: points are objects
    bool IcadDocumentCommand = false;  // IntelliCAD: commands go to the document
    int ModelSpaceIndexBase = 1;
    bool DesignCadNoBoundingBox = false;
    bool NvGetPoint2Defined = false;   // the AutoLISP pick commands are defined
    bool NvGetElemDefined = false;
    bool NvGetRectDefined = false;
    bool BatchMode = false;

    // The last element pick, in the program's axis order (X northing).
    // LastPickModel: the MicroStation reference file holding the element
    // as text, empty for the active model.
    std::string LastPickHandle;
    double LastPickX = 0;
    double LastPickY = 0;
    double LastPickZ = 0;
    std::string LastPickModel;

    std::unique_ptr<TCadDdeConversation> DdeConv;
};

extern TCadLinkState vmState;
// The lines of the MicroStation BASIC macro being built.
extern std::vector<std::string> vmMacroLines;
// 0 not tried yet; 1 or 2 a folder is added to "TRUSTEDPATHS" with a
// variant (1) or a plain string (2) value; -1 not done (not needed, or it
// failed: final).
extern int vmTrustedPathsMode;

// The three defined-command flags of the AutoLISP picks := False.
void vmClearPickCommandFlags();

#pragma once
// The CAD link's calls that the main window makes: the first connection,
// the platform code, the user's picks, the view and the export of drawn
// lines. Results are in the program's axis order (X northing, Y easting).
// The calls go through a replaceable implementation; the one built in runs
// the link's first connection (CadFirstConnection.h), reports the link
// state's platform, runs the picks and the view of CadPicks.h and the
// export of CadSelectionExport.h.
#include "cadlink/CadCodes.h"

#include <string>

// Result of a pick on a platform without picks.
constexpr int vmNoPicks = -100;

class TCadLinkCalls {
public:
    virtual ~TCadLinkCalls() = default;
    virtual void EnsureConnected() = 0;
    virtual int Platform() const = 0;
    virtual int GetPoint(const std::string& prompt, double& X, double& Y, double& Z) = 0;
    virtual int GetRectangle(const std::string& prompt, double& X1, double& Y1, double& X2,
                             double& Y2) = 0;
    virtual int ZoomToPoint(const std::string& prompt, double X, double Y, double Z) = 0;
    virtual void ExportCadSelection(std::string& FileName) = 0;
};

// Installs an implementation (not owned); nullptr restores the built-in one.
void SetCadLinkCalls(TCadLinkCalls* calls);
TCadLinkCalls& CadLinkCalls();

// When no platform is set, runs the first connection.
void vmEnsureConnected();
// The current platform code (TCadPlatform), 0 when none is set.
int vmPlatform();
// 1 a point was taken; 0 cancelled or failed; -100 platform without picks.
// The outputs start at 0.
int vmGetPoint(const std::string& Prompt, double& X, double& Y, double& Z);
// 1 both corners were taken (ordered so that X1 <= X2, Y1 <= Y2); 0
// otherwise; -100 platform without picks.
int vmGetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2);
// 1 done, 0 not done, -100 other platforms.
int vmZoomToPoint(const std::string& Prompt, double X, double Y, double Z);
// Writes the end points of the lines the user drew last into a temporary
// file and puts its name into FileName; FileName keeps its value when no
// file is written.
void ExportCadSelection(std::string& FileName);

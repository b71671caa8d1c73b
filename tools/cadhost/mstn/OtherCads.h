#pragma once
// Small object models of TurboCAD, DesignCAD and Corel DRAW: what the
// CAD link reads from them (the last lines of the drawing, version texts,
// the drawing's extents) and how it lets the user pick points and
// rectangles and moves the view. The drawing is a list of entity
// descriptions; picks and journal as for MicroStation.
#include <memory>
#include <string>
#include <vector>

#include "platform/Automation.h"
#include "tools/cadhost/mstn/MstnHost.h"

namespace mstn {

enum class TOtherCad : std::uint8_t { TurboCad, DesignCad, Corel };

struct TOtherCadState {
    TOtherCad kind = TOtherCad::TurboCad;
    std::string version = "21.0";
    bool designCad2d = false;  // DesignCAD without the three-dimensional interface
    std::vector<TMstnEntityDesc> entities;  // LINE, POLYLINE, CONNECTOR (Corel), TEXT...
    TMstnPicks picks;
    TJournal* journal = nullptr;
    const TCadProfile* profile = nullptr;  // its [Faults]
    // View state the calls leave behind.
    double viewLeft = 0, viewTop = 100, viewWidth = 100, viewHeight = 100;
    TMstnPoint viewPoint;
    double zoom = 1;
    bool silent = false;
    std::string prompt;
    TMstnPoint commandPoint;
};

// ProgIDs: "TurboCAD.Application", "DesignCAD.Application" (and
// "DesignCADExpress.Application"), "CorelDRAW.Application".
TAutoObjectPtr MakeOtherCadApplication(std::shared_ptr<TOtherCadState> state);

} // namespace mstn

#pragma once
// One run of a product outside the command-line family: MicroStation
// (TMstnHost) or the small TurboCAD, DesignCAD and Corel object models.
// It owns the run's journal and picks, opens the drawing (a design in
// JSON, or the command-line family's JSON drawing or ASCII DXF, each
// entity mapped to its element) and saves it. THostSession routes the
// platform's calls to it.
#include <map>
#include <memory>
#include <string>

#include "tools/cadhost/mstn/MstnHost.h"
#include "tools/cadhost/mstn/OtherCads.h"
#include "tools/cadhost/session/Journal.h"
#include "tools/cadhost/session/Picks.h"
#include "tools/cadhost/session/Profile.h"

namespace mstn {

// Family "MicroStation", "TurboCAD", "DesignCAD" or "Corel".
bool IsMstnSessionFamily(const TCadProfile& p);

class TMstnSession {
public:
    explicit TMstnSession(TCadProfile profile);
    TMstnSession(const TMstnSession&) = delete;
    TMstnSession& operator=(const TMstnSession&) = delete;

    const TCadProfile& Profile() const { return profile_; }
    TJournal& Journal() { return journal_; }
    TPickScript& Picks() { return picks_; }
    bool IsMicroStation() const { return host_ != nullptr; }
    TMstnHost& Host();  // MicroStation only
    TOtherCadState& Other();  // TurboCAD, DesignCAD, Corel only

    // ".dxf": ASCII DXF; ".json": a design (with "elements") or the
    // command-line family's drawing. Raises EDrawingError.
    void OpenDrawing(const std::string& path);
    // Where "FILEDESIGN" and the end of the run save; empty: nowhere.
    void SetSaveTarget(const std::string& path) { saveTarget_ = path; }
    const std::string& SaveTarget() const { return saveTarget_; }
    // JSON (the design) or DXF by the extension; elements without a simple
    // entity are not written to DXF and are journalled. Raises EDrawingError.
    void Save(const std::string& path);

    // The application object; raises EAutoError when the product has none.
    TAutoObjectPtr Application();
    // The main window's caption: the profile's, then the design's name.
    std::string Caption() const;
    bool QuitRequested() const { return host_ && host_->exitRequested; }

private:
    TMstnInput Answer(const std::string& prompt);
    TMstnDesign ReadDesign(const std::string& path);
    TCadProfile profile_;
    TJournal journal_;
    TPickScript picks_;
    std::unique_ptr<TMstnHost> host_;
    std::shared_ptr<TOtherCadState> other_;
    TAutoObjectPtr otherApp_;
    std::string saveTarget_;
    std::map<std::string, std::int64_t> handles_;  // of a drawing read from DXF
};

} // namespace mstn

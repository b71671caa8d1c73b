#pragma once
// The in-host library's own routines beside its export
// (platform/InHostExport.h): the CAD's application handed to the CAD link
// built into the library, and the point callback that asks Dorvik.
#include <cstdint>
#include <vector>

class TAutoObject;

// The link's user inside the CAD process (InHostLinkGui.cpp): nothing is
// shown. AttachHostApplication installs it.
void InHostLinkGuiStartup();

// The link's user, platform, variant (the integer part of Version) and
// supplied application (borrowed: the CAD keeps it), in-host; then the
// first connection, which takes the supplied application.
void AttachHostApplication(std::int32_t Platform, double Version, TAutoObject* App);

// TPointCallback: one request to Dorvik's main window, answered by its
// reply to the reply form. Raises when no reply for this request came
// or the reply reports a point Dorvik could not transform.
void RemoteTransformPoint(double X, double Y, double& NewX, double& NewY);
// TPointsCallback: the pairs in one many-point request (in parts of at most
// PointBatchMax points); point by point once Dorvik has refused one in this
// run (a service without the many-point record).
void RemoteTransformPoints(std::vector<double>& XY);

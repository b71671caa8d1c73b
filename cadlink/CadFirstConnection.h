#pragma once
// The first connection to the CAD program: settings, platform, link.

// Reads the settings and opens the link of the platform that is set. True
// when it left the link open (vmState.Connected tells whether the program
// answered); False when no platform is set. The variant recognition, the
// VBA project and check and the MicroStation probing are not built yet.
bool vmInitialize();

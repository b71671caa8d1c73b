#pragma once
// The user's picks in the CAD program and its view: a point, an element,
// a rectangle, the view moved to a point or a window. Each chooses its
// road by platform, variant, version and the OLE switch: the CAD's object
// model, or a generated program (MicroStation BASIC macro, AutoLISP
// command) that answers through a file in the temporary folder. Results
// are in the program's axis order (X the drawing's y, Y its x). The main
// window reaches the point, rectangle and zoom picks through CadLink.h.
#include <string>

// Each routine below is what the built-in CadLink.h implementation runs.
namespace vmpicks {
int GetPoint(const std::string& Prompt, double& X, double& Y, double& Z);
int GetRectangle(const std::string& Prompt, double& X1, double& Y1, double& X2, double& Y2);
int ZoomToPoint(const std::string& Prompt, double X, double Y, double Z);
} // namespace vmpicks

// Lets the user pick one element: Handle its handle text (empty when
// nothing was picked), X, Y the pick point. Sets vmState's LastPick fields.
void vmGetElement(const std::string& Prompt, double& X, double& Y, std::string& Handle);
// 1 or the result of vmSendCommand; -100 for platforms other than 1, 2, 12, 21.
int vmZoomWindow(double X1, double Y1, double X2, double Y2);

// The prompt as it goes into a generated program: CR, LF and double quotes
// become blanks; for AutoLISP every backslash is doubled as well.
std::string vmPreparePrompt(const std::string& Prompt, bool ForLisp);
// The AutoLISP text a pick sends: the two assignments, and the definition
// of the error handler and of Command ("NV_GET_POINT2", "NV_GET_ELEM",
// "NV_GET_RECT") when WithDefinition. Lines end with CR.
std::string vmPickLispText(const std::string& Command, const std::string& Prompt,
                           const std::string& AnswerPath, bool WithDefinition);

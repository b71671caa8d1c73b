#pragma once
// The element dump written by Dorvik itself through MicroStation's object
// model (version 10 on), in the form that ReadMstnEntityDump reads.
#include "platform/Automation.h"

#include <string>

// What the writer needs of the CAD link; installed by the link.
class TMstnDumpLink {
public:
    virtual ~TMstnDumpLink() = default;
    // MicroStation's application object; nullptr when there is none.
    virtual TAutoObjectPtr Application() = 0;
    // MicroStation's version number (8, 10, ...).
    virtual double CadVersion() = 0;
    // The element pick: the picked element's handle, empty when nothing was
    // picked; X the pick point's y, Y its x.
    virtual std::string GetElement(const std::string& Prompt, double& X, double& Y) = 0;
    // The z and the model (reference number as text, empty for the active
    // model) of the last element pick.
    virtual double LastPickZ() = 0;
    virtual std::string LastPickModel() = 0;
    // The element with that handle in the model (empty: the active model);
    // nullptr when there is none.
    virtual TAutoObjectPtr ElementByHandleInModel(const std::string& Handle, const std::string& Model) = 0;
    // From version 10 on character width and height are divided by this
    // factor of the active model.
    virtual double TextSizeFactor() = 0;
};

// The link over the CAD link's state (vmState), used unless another is
// installed.
TMstnDumpLink& vmStateDumpLink();
// Installs the link (not owned); nullptr restores the state's.
void SetMstnDumpLink(TMstnDumpLink* link);

// Writes the element dump to FileName. Mode as for the reads, 10 added for
// a dump without details: 0 and 2 the graphic elements of the active model
// (of its reference attachment S2 when S2 is not empty) in file order, 1
// the selected elements, 3 one element the user picks with the prompt S1
// (PickX the point's y, PickY its x, PickZ its z), 4 the element whose
// handle is S1. When any object-model call fails whose value cannot be
// replaced, no file is left.
void WriteMstnDumpByOle(const std::string& FileName, const std::string& S2, const std::string& S1,
                        double& PickX, double& PickY, double& PickZ, int Mode);

// The dump's text under construction, lines ended by CR LF.
class TDumpWriter {
public:
    void Line(const std::string& s) { text_ += s + "\r\n"; }
    void Number(double v);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// One element block, with the blocks of a complex element's components.
void WriteDumpElement(TDumpWriter& file, int Depth, const TAutoObjectPtr& Element, bool Details,
                      TAutoObject& App);
// The items of one element.
void WriteDumpElementInfo(TDumpWriter& file, int Depth, const TAutoObjectPtr& Element, bool Details,
                          TAutoObject& App);
// "RotationMatrix", the nine values of Matrix (row by row), "Rotation" and
// the angle: the direction of the second row less pi / 2, which it returns.
double WriteDumpRotation(TDumpWriter& file, const TVariant& Matrix);
// The justification code of a text whose own value is above 100, from the
// place of its origin in the range of a scratch text (a direction of
// exactly 399 grads gives 0).
int DumpJustificationFromPlace(double Ox, double Oy, double Lx, double Ly, double Hx, double Hy,
                               double CharHeight);

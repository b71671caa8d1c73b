/*
 * Keeps a walk's record and its per-element marks as text data of the application DrawingRunName.
 * vmWriteDgnRun stores seven texts, plus seven more while a raster fit is under way, and
 * vmReadDgnRun accepts only that shape back. The active-model wrappers act on model 0 of the
 * linked application. A mark holds the tag, the run id and check values; it is set in memory and
 * lands with the element's next Rewrite.
 */
#include "cadlink/walkers/DgnRun.h"

#include "cadlink/channels/MstnObjects.h"
#include "cadlink/link/CadErrorText.h"
#include "foundation/Funkcje.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Type code of every datum written here; a datum of any other type makes the read fail.
constexpr std::int32_t kXText = 1000;
const char* const kRecordTag = "RUN";
const char* const kMarkTag = "done by run";

// Texts added when Fitting > 0: the fitting number and six placement values.
constexpr size_t kFittingTexts = 7;

// Any datum that is not text yields an empty list, which ReadDgnElementMark then treats as no
// mark.
std::vector<std::string> Texts(TAutoObject& owner)
{
    std::vector<std::string> texts;
    for (const TMstnXDatum& d : MstnGetXData(owner, DrawingRunName)) {
        if (d.Type != kXText)
            return {};
        texts.push_back(d.Text);
    }
    return texts;
}

// The whole text as a number, else false.
bool Whole(const std::string& text, std::int32_t& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // Rejects empty text, trailing characters ("12a") and overflow; from_chars also rejects a
    // leading '+' or blank.
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

bool Real(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // isfinite rejects the "inf" and "nan" that from_chars accepts.
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

std::vector<TMstnXDatum> Records(std::initializer_list<std::string> texts)
{
    std::vector<TMstnXDatum> data;
    for (const std::string& t : texts)
        data.push_back({kXText, t});
    return data;
}

} // namespace

bool vmReadDgnRun(TAutoObject& Model, TDrawingRun& Run)
{
    std::vector<TMstnXDatum> data;
    // Only the presence check and the read are wrapped; the parse faults found below raise
    // EDrawingRunUnreadable on their own.
    try {
        // Asked for an application it has none of, the model answers its
        // unnamed data.
        if (!MstnHasXData(Model, DrawingRunName))
            return false;
        data = MstnGetXData(Model, DrawingRunName);
    } catch (const std::exception& e) {
        // A model without extended data keeps no record.
        if (const auto* a = dynamic_cast<const EAutoError*>(&e); a && a->Code() == aeUnknownName)
            return false;
        throw EDrawingRunUnreadable(DrawingRunUnreadableText(vmErrorText(e)));
    }
    std::vector<std::string> t;
    bool parsed = true;
    for (const TMstnXDatum& d : data) {
        // One datum of another type spoils the parse, but every text is still collected.
        parsed = parsed && d.Type == kXText;
        t.push_back(d.Text);
    }
    TDrawingRun run;
    // Starts at -1, so the check 0..2 must pass before the cast to TRunStage.
    std::int32_t stage = -1;
    // Seven texts, then the reference under way and its placement when a fit is.
    parsed = parsed && (t.size() == 7 || t.size() == 7 + kFittingTexts) && t[0] == kRecordTag && !t[1].empty() &&
             !t[4].empty() && Whole(t[5], stage) && stage >= 0 && stage <= 2 && Whole(t[6], run.Rasters) &&
             run.Rasters >= 0;
    // Fitting must be Rasters + 1: with 2 references fitted, the fit under way is number 3.
    if (parsed && t.size() > 7) {
        TRasterReference& r = run.FittingTo;
        parsed = Whole(t[7], run.Fitting) && run.Fitting == run.Rasters + 1 && Real(t[8], r.OriginX) &&
                 Real(t[9], r.OriginY) && Real(t[10], r.OriginZ) && Real(t[11], r.ExtentX) && Real(t[12], r.ExtentY) &&
                 Real(t[13], r.Rotation);
    }
    if (!parsed)
        throw EDrawingRunUnreadable(DrawingRunUnreadableText());
    run.Id = t[1];
    run.Source = t[2];
    run.Destination = t[3];
    run.Key = t[4];
    run.Stage = static_cast<TRunStage>(stage);
    // Run is assigned only on success, so a failed read leaves the caller's value as it was.
    Run = run;
    return true;
}

bool vmReadActiveDgnRun(TDrawingRun& Run)
{
    TAutoObjectPtr model;
    try {
        model = TMstnApplication::FromLink().Model(0);
    } catch (const std::exception& e) {
        throw EDrawingRunUnreadable(DrawingRunUnreadableText(vmErrorText(e)));
    }
    return vmReadDgnRun(*model, Run);
}

void vmWriteActiveDgnRun(const TDrawingRun& Run)
{
    // Unlike the read, faults here propagate unwrapped.
    vmWriteDgnRun(*TMstnApplication::FromLink().Model(0), Run);
}

void vmRemoveActiveDgnRun()
{
    MstnDeleteXData(*TMstnApplication::FromLink().Model(0), DrawingRunName);
}

void vmWriteDgnRun(TAutoObject& Model, const TDrawingRun& Run)
{
    std::vector<TMstnXDatum> data =
        Records({kRecordTag, Run.Id, Run.Source, Run.Destination, Run.Key,
                 std::to_string(static_cast<int>(Run.Stage)), std::to_string(Run.Rasters)});
    // A Fitting of 0 or less stores only the seven texts.
    if (Run.Fitting > 0) {
        const TRasterReference& r = Run.FittingTo;
        for (const std::string& text :
             {std::to_string(Run.Fitting), FloatToStrShortest(r.OriginX), FloatToStrShortest(r.OriginY),
              FloatToStrShortest(r.OriginZ), FloatToStrShortest(r.ExtentX), FloatToStrShortest(r.ExtentY),
              FloatToStrShortest(r.Rotation)})
            data.push_back({kXText, text});
    }
    MstnSetXData(Model, DrawingRunName, data);
}

void vmRemoveDgnRun(TAutoObject& Model)
{
    // Any fault is swallowed, including a model with no record.
    try {
        MstnDeleteXData(Model, DrawingRunName);
    } catch (const std::exception&) {
    }
}

void SetDgnElementMark(TAutoObject& Element, const std::string& RunId, const std::vector<double>& Check)
{
    std::vector<TMstnXDatum> data = Records({kMarkTag, RunId});
    for (double v : Check)
        data.push_back({kXText, FloatToStrShortest(v)});
    MstnSetXData(Element, DrawingRunName, data);
}

bool DgnElementMarked(TAutoObject& Element, const std::string& RunId)
{
    std::vector<double> check;
    // The check values are read and discarded.
    return ReadDgnElementMark(Element, RunId, check);
}

bool ReadDgnElementMark(TAutoObject& Element, const std::string& RunId, std::vector<double>& Check)
{
    try {
        const std::vector<std::string> t = Texts(Element);
        // A mark of another run returns false and leaves Check as it was.
        if (t.size() < 2 || t[0] != kMarkTag || t[1] != RunId)
            return false;
        Check.clear();
        for (size_t k = 2; k < t.size(); ++k) {
            double v = 0;
            const char* end = t[k].data() + t[k].size();
            const auto r = std::from_chars(t[k].data(), end, v);
            if (r.ec != std::errc() || r.ptr != end) {
                Check.clear();  // unreadable: as one of the older form
                break;
            }
            Check.push_back(v);
        }
        // True even when the values were unreadable and Check was emptied.
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ClearDgnElementMark(TAutoObject& Element)
{
    if (!MstnHasXData(Element, DrawingRunName))
        return false;
    MstnDeleteXData(Element, DrawingRunName);
    // Persists the deletion, as the mark itself lands only with a Rewrite.
    MstnRewrite(Element);
    return true;
}

#include "cadlink/walkers/DgnRun.h"

#include "cadlink/channels/MstnObjects.h"
#include "foundation/Funkcje.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr std::int32_t kXText = 1000;
const char* const kRecordTag = "RUN";
const char* const kMarkTag = "done by run";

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
    try {
        const std::vector<std::string> t = Texts(Model);
        // Of another form (or the design's unnamed data): no record of ours.
        if (t.size() != 7 || t[0] != kRecordTag || t[1].empty() || t[4].empty())
            return false;
        Run.Id = t[1];
        Run.Source = t[2];
        Run.Destination = t[3];
        Run.Key = t[4];
        Run.Stage = t[5] == "2" ? TRunStage::Complete : t[5] == "1" ? TRunStage::Clearing : TRunStage::Walking;
        Run.Rasters = std::atoi(t[6].c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool vmReadActiveDgnRun(TDrawingRun& Run)
{
    try {
        return vmReadDgnRun(*TMstnApplication::FromLink().Model(0), Run);
    } catch (const std::exception&) {
        return false;
    }
}

void vmWriteActiveDgnRun(const TDrawingRun& Run)
{
    vmWriteDgnRun(*TMstnApplication::FromLink().Model(0), Run);
}

void vmRemoveActiveDgnRun()
{
    MstnDeleteXData(*TMstnApplication::FromLink().Model(0), DrawingRunName);
}

void vmWriteDgnRun(TAutoObject& Model, const TDrawingRun& Run)
{
    MstnSetXData(Model, DrawingRunName,
                 Records({kRecordTag, Run.Id, Run.Source, Run.Destination, Run.Key,
                          std::to_string(static_cast<int>(Run.Stage)), std::to_string(Run.Rasters)}));
}

void vmRemoveDgnRun(TAutoObject& Model)
{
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
    return ReadDgnElementMark(Element, RunId, check);
}

bool ReadDgnElementMark(TAutoObject& Element, const std::string& RunId, std::vector<double>& Check)
{
    try {
        const std::vector<std::string> t = Texts(Element);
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
    MstnRewrite(Element);
    return true;
}

/*
 * Provides scriptable image objects reached by name through the automation layer: an image file
 * that loads and saves pictures with Qt's reader and writer, and an image process whose ordered
 * list of Convert filters yields a new image file with a chosen format, compression and quality.
 * Image files hold a TPicture through a shared pointer. Apply copies that picture, so its result
 * never changes the source file. A mutex-guarded set of switches in one function-local static
 * decides whether the two class factories create objects, whether the library file counts as
 * present and whether saves are damaged. The switches also record each program launch, and
 * launching the registration program on the library file marks it registered.
 */
#include "cadlink/rasters/imaging/Imaging.h"

#include "cadlink/rasters/imaging/TiffTags.h"
#include "platform/Automation.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct TFormat {
    const char* id;
    const char* qt;
    const char* ext;
};
// Each entry pairs a FormatID string with Qt's format name and the extension reported by
// FileExtension; the first entry is the default FormatID of a new Convert filter.
const TFormat kFormats[] = {
    {"{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}", "bmp", "bmp"},
    {"{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}", "png", "png"},
    {"{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}", "gif", "gif"},
    {"{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}", "jpeg", "jpg"},
    {"{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}", "tiff", "tif"},
};

// Linear search by FormatID through SameMemberName; nullptr when no entry matches, which Apply
// turns into an "Unknown format" failure.
const TFormat* FormatById(const std::string& id)
{
    for (const TFormat& f : kFormats)
        if (SameMemberName(id, f.id))
            return &f;
    return nullptr;
}

// Maps the name QImageReader::format reports to a table entry, accepting "jpg" and "tif" as
// aliases of "jpeg" and "tiff"; formats outside the table give nullptr, which leaves FormatID and
// FileExtension empty and makes Save write BMP.
const TFormat* FormatByQt(const QByteArray& qt)
{
    for (const TFormat& f : kFormats)
        if (qt == f.qt || (qt == "jpg" && std::string(f.qt) == "jpeg") || (qt == "tif" && std::string(f.qt) == "tiff"))
            return &f;
    return nullptr;
}

// All switch state lives here and is read or written only under lock. cookies holds the factory
// registrations and also marks that ImagingStartup has run; registered becomes true only through
// StartImagingProgram and is reset by SetImagingCreation.
struct TSwitches {
    std::mutex lock;
    TImagingCreation creation = TImagingCreation::Works;
    bool installed = true;
    bool registered = false;
    bool damaged = false;
    std::vector<TImagingLaunch> launches;
    std::vector<int> cookies;
};

// A function-local static, so the switches exist on first use whichever exported function is
// called first.
TSwitches& Switches()
{
    static TSwitches s;
    return s;
}

// Called by both factories on every creation; with FailsUntilRegistered, creation throws
// aeClassNotRegistered until a registration launch has set registered.
void CheckCreation()
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.creation == TImagingCreation::Fails ||
        (s.creation == TImagingCreation::FailsUntilRegistered && !s.registered))
        throw EAutoError(aeClassNotRegistered, "Class not registered");
}

bool OutputDamaged()
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    return s.damaged;
}

[[noreturn]] void Fail(const std::string& text)
{
    throw EAutoError(aeException, text);
}

using TValueRef = std::shared_ptr<TVariant>;

// A named value; Value is writable when the owner allows it.
class TWiaProperty : public TAutoDispatch {
public:
    // The lambdas capture the shared value, so a writable Value assigns into the same TVariant the
    // owner holds; for a filter's properties that changes what Apply later reads.
    TWiaProperty(std::string name, TValueRef value, bool writable)
    {
        Property("Name", [name](TAutoArgs&) { return TVariant(name); });
        if (writable)
            Property("Value", [value](TAutoArgs&) { return *value; },
                     [value](TAutoArgs&, const TVariant& v) { *value = v; });
        else
            Property("Value", [value](TAutoArgs&) { return *value; });
    }
};

// Properties by name (or 1-based position).
class TWiaProperties : public TAutoDispatch {
public:
    // Count, Exists and Item capture this; items is a copy, but each copied pair still shares its
    // value through TValueRef.
    TWiaProperties(std::vector<std::pair<std::string, TValueRef>> items, bool writable)
        : items_(std::move(items)), writable_(writable)
    {
        Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(items_.size())); });
        Method("Exists", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return TVariant(Find(a[0]) != nullptr);
        });
        Method("Item", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            const auto* item = Find(a[0]);
            if (!item)
                Fail("Property not found");
            return TVariant(TAutoObjectPtr(std::make_shared<TWiaProperty>(item->first, item->second, writable_)));
        });
    }

private:
    // Numbers are 1-based positions: with three items, 1 to 3 match and 0 or 4 give nullptr. Any
    // other key is compared as text by SameMemberName, and the first matching name wins.
    const std::pair<std::string, TValueRef>* Find(const TVariant& key) const
    {
        if (key.IsNumber()) {
            const int i = key.AsInt();
            return i >= 1 && i <= static_cast<int>(items_.size()) ? &items_[static_cast<size_t>(i - 1)] : nullptr;
        }
        for (const auto& item : items_)
            if (SameMemberName(item.first, key.AsString()))
                return &item;
        return nullptr;
    }
    std::vector<std::pair<std::string, TValueRef>> items_;
    bool writable_;
};

// The state behind an image file. saveCompression and quality are filled only by Apply and read
// only by Save; a fresh Load resets them to empty and -1.
struct TPicture {
    QImage image;
    const TFormat* format = nullptr;
    std::string compression;  // the TIFF tag's value as text; empty for none
    std::string saveCompression;
    int quality = -1;
};

class TImageFile : public TAutoDispatch {
public:
    // By default each image file gets its own empty picture; Apply passes in its copied picture
    // instead. Every image property except FormatID, FileExtension and Properties fails with "No
    // image loaded" until a load succeeds.
    explicit TImageFile(std::shared_ptr<TPicture> p = std::make_shared<TPicture>()) : p_(std::move(p))
    {
        Method("LoadFile", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            Load(a[0].AsString());
            return TVariant();
        });
        Method("SaveFile", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            Save(a[0].AsString());
            return TVariant();
        });
        Property("Width", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(Loaded().width())); });
        Property("Height", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(Loaded().height())); });
        // Qt keeps resolution in dots per metre; multiplying by 0.0254 gives dots per inch, so
        // 3780 becomes 96.012.
        Property("HorizontalResolution",
                 [this](TAutoArgs&) { return TVariant(Loaded().dotsPerMeterX() * 0.0254); });
        Property("VerticalResolution", [this](TAutoArgs&) { return TVariant(Loaded().dotsPerMeterY() * 0.0254); });
        Property("PixelDepth", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(Loaded().depth())); });
        Property("FormatID", [this](TAutoArgs&) { return TVariant(p_->format ? p_->format->id : ""); });
        Property("FileExtension", [this](TAutoArgs&) { return TVariant(p_->format ? p_->format->ext : ""); });
        // Built anew on each read and read-only. It holds a Compression entry only for TIFF files
        // whose tags could be read, so Exists("Compression") is false for other formats.
        Property("Properties", [this](TAutoArgs&) {
            std::vector<std::pair<std::string, TValueRef>> items;
            if (!p_->compression.empty())
                items.emplace_back("Compression", std::make_shared<TVariant>(p_->compression));
            return TVariant(TAutoObjectPtr(std::make_shared<TWiaProperties>(std::move(items), false)));
        });
    }
    const std::shared_ptr<TPicture>& Picture() const { return p_; }

private:
    // Guard used by the size, resolution and depth properties and by Save.
    const QImage& Loaded() const
    {
        if (p_->image.isNull())
            Fail("No image loaded");
        return p_->image;
    }
    // Reads into a fresh picture and moves it over the shared one only after the read succeeded,
    // so a failed load keeps the previous image. Orientation transforms are turned off, so width
    // and height are those stored in the file.
    void Load(const std::string& path)
    {
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(false);
        QImage image = reader.read();
        if (image.isNull())
            Fail("The file cannot be read: " + path);
        auto fresh = std::make_shared<TPicture>();
        fresh->image = std::move(image);
        fresh->format = FormatByQt(reader.format());
        // Compression comes from TIFF tag 259. When the directory lacks that tag, the TIFF default
        // 1 is used; when the tags cannot be read, compression stays empty.
        if (fresh->format && std::string(fresh->format->qt) == "tiff") {
            std::ifstream in(path, std::ios::binary);
            std::map<int, std::uint32_t> tags;
            if (ReadTiffTags(in, tags))
                fresh->compression = std::to_string(tags.count(259) ? tags[259] : 1);
        }
        *p_ = std::move(*fresh);
    }
    // Never overwrites: an existing path fails before anything is written.
    void Save(const std::string& path)
    {
        Loaded();
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            Fail("The file exists: " + path);
        QImageWriter writer(QString::fromStdString(path), p_->format ? p_->format->qt : "bmp");
        // Qt's TIFF writer gets 0 for "Uncompressed" or no setting, and 1 for any other text, such
        // as the Convert filter's default "LZW".
        if (p_->format && std::string(p_->format->qt) == "tiff")
            writer.setCompression(p_->saveCompression == "Uncompressed" || p_->saveCompression.empty() ? 0 : 1);
        // The default -1 leaves the writer's own quality; Apply may set any integer the filter
        // holds.
        if (p_->quality >= 1)
            writer.setQuality(p_->quality);
        if (!writer.write(p_->image))
            Fail("The file cannot be written: " + path);
        // With the damaged switch set, the written file is cut to 10 bytes and Save still returns
        // normally.
        if (OutputDamaged())
            std::filesystem::resize_file(path, 10);
    }
    std::shared_ptr<TPicture> p_;
};

// Get returns an empty TVariant for a name the filter lacks.
struct TFilter {
    std::string id;
    std::vector<std::pair<std::string, TValueRef>> props;
    TVariant Get(const std::string& name) const
    {
        for (const auto& p : props)
            if (SameMemberName(p.first, name))
                return *p.second;
        return TVariant();
    }
};

class TFilterObject : public TAutoDispatch {
public:
    explicit TFilterObject(std::shared_ptr<TFilter> f)
    {
        Property("FilterID", [f](TAutoArgs&) { return TVariant(f->id); });
        Property("Name", [](TAutoArgs&) { return TVariant("Convert"); });
        Property("Properties", [f](TAutoArgs&) {
            return TVariant(TAutoObjectPtr(std::make_shared<TWiaProperties>(f->props, true)));
        });
    }
};

class TFilters : public TAutoDispatch {
public:
    // All members share list with the owning image process, so additions are seen by Apply.
    explicit TFilters(std::shared_ptr<std::vector<std::shared_ptr<TFilter>>> list)
    {
        Property("Count", [list](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(list->size())); });
        Method("Add", [list](TAutoArgs& a) {
            RequireArgs(a, 1, 2);
            if (!SameMemberName(a[0].AsString(), kWiaConvertFilterId))
                Fail("Unknown filter");
            auto f = std::make_shared<TFilter>();
            f->id = kWiaConvertFilterId;
            // New filters start as BMP (the first table entry), with quality 100 and compression
            // "LZW".
            f->props = {{"FormatID", std::make_shared<TVariant>(kFormats[0].id)},
                        {"Quality", std::make_shared<TVariant>(std::int32_t(100))},
                        {"Compression", std::make_shared<TVariant>("LZW")}};
            // With two filters, an at of 1 or 2 inserts before that filter; 0, a negative value or
            // 3 appends.
            int at = a.size() > 1 ? a[1].AsInt() : 0;
            // Position 0 appends, as the system's collection does.
            if (at < 1 || at > static_cast<int>(list->size()))
                list->push_back(f);
            else
                list->insert(list->begin() + (at - 1), f);
            return TVariant();
        });
        Method("Item", [list](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // 1-based; the returned object shares the filter, so writes to its property values
            // change what Apply reads.
            const int i = a[0].AsInt();
            if (i < 1 || i > static_cast<int>(list->size()))
                Fail("No such filter");
            return TVariant(TAutoObjectPtr(std::make_shared<TFilterObject>((*list)[static_cast<size_t>(i - 1)])));
        });
    }
};

class TFilterInfos : public TAutoDispatch {
public:
    TFilterInfos()
    {
        Property("Count", [](TAutoArgs&) { return TVariant(std::int32_t(1)); });
        Method("Item", [](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // The only filter info answers to position 1 or to the name "Convert".
            if (!(a[0].IsNumber() ? a[0].AsInt() == 1 : SameMemberName(a[0].AsString(), "Convert")))
                Fail("No such filter");
            struct TInfo : TAutoDispatch {
                TInfo()
                {
                    Property("Name", [](TAutoArgs&) { return TVariant("Convert"); });
                    Property("FilterID", [](TAutoArgs&) { return TVariant(kWiaConvertFilterId); });
                    Property("Description", [](TAutoArgs&) { return TVariant("Converts the file format"); });
                }
            };
            return TVariant(TAutoObjectPtr(std::make_shared<TInfo>()));
        });
    }
};

class TImageProcess : public TAutoDispatch {
public:
    TImageProcess() : filters_(std::make_shared<std::vector<std::shared_ptr<TFilter>>>())
    {
        auto filters = std::make_shared<TFilters>(filters_);
        auto infos = std::make_shared<TFilterInfos>();
        Property("Filters", [filters](TAutoArgs&) { return TVariant(TAutoObjectPtr(filters)); });
        Property("FilterInfos", [infos](TAutoArgs&) { return TVariant(TAutoObjectPtr(infos)); });
        // Apply captures this and reads filters_ at call time, so filters added after creation
        // take part.
        Method("Apply", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Only image files made here qualify; any other object, or an image file without a
            // loaded image, fails.
            auto* source = dynamic_cast<TImageFile*>(a[0].AsObject().get());
            if (!source || source->Picture()->image.isNull())
                Fail("No image to process");
            // Copies the picture, so the source keeps its format and settings.
            auto out = std::make_shared<TPicture>(*source->Picture());
            // Each filter overwrites format, compression and quality, so the last filter wins;
            // with no filters the result is a plain copy.
            for (const auto& f : *filters_) {
                const TFormat* format = FormatById(f->Get("FormatID").AsString());
                if (!format)
                    Fail("Unknown format");
                out->format = format;
                out->saveCompression = f->Get("Compression").AsString();
                out->quality = f->Get("Quality").AsInt();
            }
            return TVariant(TAutoObjectPtr(std::make_shared<TImageFile>(out)));
        });
    }

private:
    std::shared_ptr<std::vector<std::shared_ptr<TFilter>>> filters_;
};

} // namespace

// Registers once; a second call finds cookies and returns. The factories consult the creation
// switch on each creation, not at registration.
void ImagingStartup()
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.cookies.empty())
        return;
    s.cookies.push_back(RegisterClassFactory(kWiaImageFile, [] {
        CheckCreation();
        return TAutoObjectPtr(std::make_shared<TImageFile>());
    }));
    s.cookies.push_back(RegisterClassFactory(kWiaImageProcess, [] {
        CheckCreation();
        return TAutoObjectPtr(std::make_shared<TImageProcess>());
    }));
}

// Takes the cookies under the lock and revokes them outside it; the emptied list lets a later
// ImagingStartup register again.
void ImagingShutdown()
{
    TSwitches& s = Switches();
    std::vector<int> cookies;
    {
        std::lock_guard<std::mutex> g(s.lock);
        cookies.swap(s.cookies);
    }
    for (int c : cookies)
        RevokeClassFactory(c);
}

// Because registered is reset, FailsUntilRegistered always needs a registration launch made after
// this call.
void SetImagingCreation(TImagingCreation creation)
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    s.creation = creation;
    s.registered = false;
}

void SetImagingLibraryInstalled(bool installed)
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    s.installed = installed;
}

void SetImagingOutputDamaged(bool damaged)
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    s.damaged = damaged;
}

std::string ImagingSystemFolder()
{
    return "/usr/lib/dorvik-system/";
}

// Also gated by the installed switch.
bool ImagingLibraryFileExists(const std::string& Name)
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    return s.installed && SameMemberName(Name, "wiaaut.dll");
}

// Every launch is recorded. The base name follows the last '/'; with no '/', rfind returns npos
// and npos + 1 wraps to 0, so the whole name is used. Only the first space-separated word of
// params counts: program ".../regsvr32.exe" with params "wiaaut.dll /s" registers while installed.
void StartImagingProgram(const TImagingLaunch& launch)
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    s.launches.push_back(launch);
    const std::string program = launch.program.substr(launch.program.rfind('/') + 1);
    if (s.installed && SameMemberName(program, "regsvr32.exe") &&
        SameMemberName(launch.params.substr(0, launch.params.find(' ')), "wiaaut.dll"))
        s.registered = true;
}

// Returns a copy taken under the lock.
std::vector<TImagingLaunch> ImagingLaunches()
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    return s.launches;
}

void ClearImagingLaunches()
{
    TSwitches& s = Switches();
    std::lock_guard<std::mutex> g(s.lock);
    s.launches.clear();
}

// The raster loader's results, with the image automation stand-ins and
// stand-in CIT converters.
#include "cadlink/rasters/ImageSize.h"
#include "cadlink/rasters/NVimgcvt.h"
#include "cadlink/rasters/imaging/Imaging.h"
#include "foundation/AppIniFile.h"
#include "foundation/GWindows.h"
#include "foundation/SafeFile.h"
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/cadlink/RasterFixtures.h"

#include <QImage>
#include <QImageWriter>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// SetUp writes sample files into files/: good BMP, PNG, TIFF, JPEG, PCX and CIT files, plus
// damaged, cut and oversized ones, with no CIT converter installed. Load decodes one of them and
// keeps the bitmap and the info it reports. TearDown resets the creation mode, the library flag,
// the damaged-output flag, the launch record and the converter roots.
class Loader : public CadLinkTest {
protected:
    void SetUp() override
    {
        CadLinkTest::SetUp();
        NVimgcvtStartup();
        // Startup sets UseWia from the system, as UseWiaFollowsTheSystem shows, so it is forced on
        // only after that call.
        UseWia = true;
        SetWiaRegisterWaitMs(0);
        // The only root is a folder that is never created, so no converter is found until a case
        // copies one into ProgramFolder.
        SetCitConverterRoots({dir / "no-root/"});
        fs::create_directories(dir / "files");
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(qRgb(10, 200, 30));
        // 3780 and 7874 dots per metre are about 96.0 and 200.0 dpi (each times 0.0254), the
        // values DecodesEveryKind reads back.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(7874);
        for (const char* f : {"a.bmp", "a.png"})
            image.save(QString::fromStdString(File(f)));
        // LZW and uncompressed TIFF.
        for (auto [f, compression] : {std::pair{"a.tif", 1}, {"a.TIFF", 0}}) {
            QImageWriter writer(QString::fromStdString(File(f)), "tiff");
            writer.setCompression(compression);
            writer.write(image);
        }
        WriteJpeg(File("a.jpg"), 12, 8, false);
        WriteJpeg(File("p.jpeg"), 12, 8, true);
        // CIT raster of 10 x 2: the first pixel of each row black.
        TBytes cit = {'C', 'I', 'T', '1', 10, 0, 0, 0, 2, 0, 0, 0, 0x80, 0x00, 0x80, 0x00};
        WriteBytes(File("a.cit"), cit);
        // A three-plane PCX of 2 x 1 pixels. Each line holds the red, green and blue planes of 2
        // bytes in turn, so the second pixel is (2, 4, 6).
        TPcxSpec pcx;
        pcx.planes = 3;
        pcx.width = pcx.bytesPerLine = 2;
        pcx.height = 1;
        pcx.lines = {{1, 2, 3, 4, 5, 6}};
        WriteBytes(File("a.pcx"), MakePcx(pcx));
        // A first byte of 11 makes the header unrecognised; Codes expects 52 for it.
        pcx.manufacturer = 11;
        WriteBytes(File("bad.pcx"), MakePcx(pcx));
        // A JPEG cut after its frame header has no scan: libjpeg fails.
        std::string jpeg;
        ReadFileBytes(File("a.jpg"), jpeg);
        const size_t sof = jpeg.find("\xFF\xC0");
        WriteBytes(File("cut.jpg"), TBytes(jpeg.begin(), jpeg.begin() + static_cast<long>(sof + 19)));
        // One cut inside its scan data is filled in by libjpeg.
        WriteJpeg(File("big.jpg"), 64, 64, false);
        ReadFileBytes(File("big.jpg"), jpeg);
        const size_t sos = jpeg.find("\xFF\xDA");
        // The cut falls halfway between the start of the scan marker and the end of the file.
        WriteBytes(File("short.jpg"), TBytes(jpeg.begin(), jpeg.begin() + static_cast<long>(sos + (jpeg.size() - sos) / 2)));
        // Headers that claim 60000 x 60000 pixels over a few hundred bytes.
        ReadFileBytes(File("a.jpg"), jpeg);
        // sof + 5 and sof + 7 hold the frame header's big-endian 16-bit height and width.
        for (size_t at : {sof + 5, sof + 7})
            jpeg[at] = '\xEA', jpeg[at + 1] = '\x60';
        WriteBytes(File("huge.jpg"), TBytes(jpeg.begin(), jpeg.end()));
        std::string bmp;
        ReadFileBytes(File("a.bmp"), bmp);
        // Offsets 18 and 22 hold the BMP info header's little-endian 32-bit width and height.
        for (size_t at : {size_t{18}, size_t{22}})
            bmp[at] = '\x60', bmp[at + 1] = '\xEA', bmp[at + 2] = bmp[at + 3] = 0;
        WriteBytes(File("huge.bmp"), TBytes(bmp.begin(), bmp.end()));
        pcx = TPcxSpec{};
        // A header claiming 60000 x 60000 pixels, followed by a single line of 600 bytes.
        pcx.width = pcx.bytesPerLine = pcx.height = 60000;
        pcx.lines = {TBytes(600, 1)};
        WriteBytes(File("huge.pcx"), MakePcx(pcx));
        // 200 repeated bytes carry no valid header for any of these formats, and a.xyz has an
        // extension the loader does not know.
        for (const char* f : {"bad.bmp", "bad.jpg", "bad.png", "bad.cit", "a.xyz"})
            WriteBytes(File(f), TBytes(200, 0x42));
    }
    void TearDown() override
    {
        SetImagingCreation(TImagingCreation::Works);
        SetImagingLibraryInstalled(true);
        SetImagingOutputDamaged(false);
        ClearImagingLaunches();
        SetCitConverterRoots({});
        SetWiaRegisterWaitMs(-1);
        NVimgcvtShutdown();
        CadLinkTest::TearDown();
    }

public:
    // Paths under files/, where SetUp writes the samples.
    std::string File(const std::string& name) const { return dir / ("files/" + name); }
    std::string ProgramFolder() const { return dir / "root/prog/"; }
    void InstallConverter(const std::string& from)
    {
        // Every install lands on the same name in ProgramFolder and overwrites the one before.
        fs::copy_file(from, ProgramFolder() + "cit2bmp.so", fs::copy_options::overwrite_existing);
    }
    static std::string Stub(const std::string& kind) { return std::string(DORVIK_CITSTUB_DIR) + "/citstub_" + kind + ".so"; }
    int Load(const std::string& name)
    {
        std::unique_ptr<QImage> bitmap;
        // Info is cleared so that values left from an earlier load cannot pass a check.
        info = {};
        const int code = LoadImageToBitmap(bitmap, File(name), info);
        loaded = bitmap ? *bitmap : QImage();
        // A result of 0 must come with a bitmap, and any other code without one.
        EXPECT_EQ(code == 0, bitmap != nullptr) << name;
        return code;
    }
    TIMG_FILE_INFO info;
    QImage loaded;
};

TEST_F(Loader, DecodesEveryKind)
{
    // The built converter from DORVIK_BIN_DIR is installed so that a.cit decodes.
    InstallConverter(std::string(DORVIK_BIN_DIR) + "/cit2bmp.so");
    for (const char* f : {"a.bmp", "a.jpg", "p.jpeg", "a.png", "a.tif", "a.TIFF", "a.pcx", "a.cit"}) {
        ASSERT_EQ(Load(f), 0) << f;
        EXPECT_FALSE(loaded.isNull()) << f;
        EXPECT_GT(info.Xdpi, 0) << f;
        // No format here reports a JPEG quality, the JPEG files included.
        EXPECT_EQ(info.JPEGQuality, -1) << f;
    }
    EXPECT_EQ(Load("a.bmp"), 0);
    EXPECT_EQ(loaded.size(), QSize(12, 8));
    EXPECT_EQ(loaded.pixel(3, 3), qRgb(10, 200, 30));
    EXPECT_EQ(info.Xdpi, 96);
    EXPECT_EQ(info.Ydpi, 200);
    EXPECT_EQ(Load("a.tif"), 0);
    EXPECT_EQ(loaded.pixel(3, 3), qRgb(10, 200, 30));
    // Codes 9 and 1 are named LZW and Uncompressed by CompressionName in CompressionTables.
    EXPECT_EQ(info.Compression, 9);
    EXPECT_EQ(Load("a.TIFF"), 0);
    EXPECT_EQ(info.Compression, 1);
    EXPECT_EQ(Load("p.jpeg"), 0);
    EXPECT_EQ(loaded.size(), QSize(12, 8));
    EXPECT_EQ(info.Xdpi, 96) << "no screen: 96 dpi";
    EXPECT_EQ(Load("a.cit"), 0);
    EXPECT_EQ(loaded.size(), QSize(10, 2));
    EXPECT_EQ(loaded.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(loaded.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(Load("a.pcx"), 0);
    // The planes give pixel 1 red 2, green 4 and blue 6.
    EXPECT_EQ(loaded.pixel(1, 0), qRgb(2, 4, 6));
    // The temporary BMPs are gone.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// Each case names a file, an optional change made before loading, and the expected code: 2 for a
// missing file, 12 for BMP, 32 for JPEG, 52 for PCX, the 40s for the image automation, 80 to 82
// for the CIT converter, and 100 when there is no decoder.
TEST_F(Loader, Codes)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<void(Loader&)> setUp;
        int code;
    };
    const Case cases[] = {
        {"missing file", "none.png", nullptr, 2},
        {"damaged BMP", "bad.bmp", nullptr, 12},
        {"damaged JPEG", "bad.jpg", nullptr, 32},
        {"JPEG without scan", "cut.jpg", nullptr, 32},
        {"JPEG cut in its scan", "short.jpg", nullptr, 0},
        {"JPEG header larger than its file", "huge.jpg", nullptr, 32},
        {"BMP header larger than its file", "huge.bmp", nullptr, 12},
        {"PCX header larger than its file", "huge.pcx", nullptr, 52},
        {"WIA cannot read the source", "bad.png", nullptr, 44},
        {"damaged converted bitmap", "a.png", [](Loader&) { SetImagingOutputDamaged(true); }, 46},
        {"PCX first byte 11", "bad.pcx", nullptr, 52},
        {"no CIT converter", "a.cit", nullptr, 80},
        {"CIT converter no library", "a.cit", [](Loader& t) { WriteBytes(t.ProgramFolder() + "cit2bmp.so", TBytes(64, 1)); }, 80},
        {"CIT converter writes nothing", "a.cit", [](Loader& t) { t.InstallConverter(Stub("nothing")); }, 81},
        {"CIT converter fails", "a.cit", [](Loader& t) { t.InstallConverter(Stub("fails")); }, 82},
        {"CIT converter without export", "a.cit", [](Loader& t) { t.InstallConverter(Stub("noexport")); }, 82},
        {"CIT no raster", "bad.cit", [](Loader& t) { t.InstallConverter(std::string(DORVIK_BIN_DIR) + "/cit2bmp.so"); }, 82},
        {"unknown extension", "a.xyz", nullptr, 100},
        {"WIA off", "a.png", [](Loader&) { UseWia = false; }, 100},
        {"WIA off, TIFF", "a.tif", [](Loader&) { UseWia = false; }, 100},
    };
    for (const Case& c : cases) {
        // UseWia, the damaged-output flag and the installed converter are reset before each case,
        // so a change made by one case does not carry into the next.
        UseWia = true;
        SetImagingOutputDamaged(false);
        fs::remove(ProgramFolder() + "cit2bmp.so");
        if (c.setUp)
            c.setUp(*this);
        EXPECT_EQ(Load(c.file), c.code) << c.name;
    }
    // The .called file beside a.cit shows that a converter library ran on it in at least one case.
    EXPECT_TRUE(fs::exists(File("a.cit.called")));
    // Temporary files are removed after the failing loads as well.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(Loader, PathOverTheBufferNeverReachesTheConverter)
{
    // A converter that writes nothing gives 81 whenever it is called, so the code tells whether it
    // ran.
    InstallConverter(Stub("nothing"));
    std::string deep = dir / "files";
    // The folder path is grown past 230 characters so that the file name can bring the full path
    // to exactly 259 or 261.
    while (deep.size() < 230)
        deep += "/sub-folder";
    fs::create_directories(deep);
    // The name length is the target length less the folder, the slash and the four characters of
    // .cit.
    const std::string fits = deep + "/" + std::string(259 - deep.size() - 1 - 4, 'n') + ".cit";
    const std::string over = deep + "/" + std::string(261 - deep.size() - 1 - 4, 'n') + ".cit";
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_EQ(over.size(), 261u);
    fs::copy_file(File("a.cit"), fits);
    fs::copy_file(File("a.cit"), over);
    std::unique_ptr<QImage> bitmap;
    // At 259 characters the converter runs, leaving the .called file and code 81; at 261 the load
    // gives 82 without any call.
    EXPECT_EQ(LoadImageToBitmap(bitmap, fits), 81);
    EXPECT_TRUE(fs::exists(fits + ".called"));
    EXPECT_EQ(LoadImageToBitmap(bitmap, over), 82);
    EXPECT_FALSE(fs::exists(over + ".called"));
}

TEST_F(Loader, MissingAutomationShowsItsBoxSixTimes)
{
    SetImagingCreation(TImagingCreation::Fails);
    SetImagingLibraryInstalled(false);
    // With creation failing and no library installed, each load gives 40, but the error box
    // appears only the first six times. The count is kept in the settings under wiaerrmsgcount,
    // and no registration is launched.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Load("a.png"), 40);
    ASSERT_EQ(questions.size(), 6u);
    EXPECT_EQ(questions[0].type, mtError);
    EXPECT_TRUE(questions[0].text.contains("Wiaaut.dll"));
    EXPECT_EQ(SettingsReadInteger("image_converter", "wiaerrmsgcount", 0), 6);
    EXPECT_TRUE(ImagingLaunches().empty());
}

TEST_F(Loader, RegistrationIsStartedWhenCreationFails)
{
    // Creation fails while the library is installed: the load gives 42, starts one hidden regsvr32
    // run with wiaaut.dll /s in the system folder, and asks nothing.
    SetImagingCreation(TImagingCreation::Fails);
    EXPECT_EQ(Load("a.png"), 42);
    const auto launches = ImagingLaunches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, ImagingSystemFolder() + "regsvr32.exe");
    EXPECT_EQ(launches[0].params, "wiaaut.dll /s");
    EXPECT_EQ(launches[0].dir, ImagingSystemFolder());
    EXPECT_TRUE(launches[0].hidden);
    EXPECT_TRUE(questions.empty());

    // Registered by the launch, the second creation succeeds.
    ClearImagingLaunches();
    // Creation now succeeds once a registration launch has been made: the first load launches and
    // then loads, and the second load needs no new launch.
    SetImagingCreation(TImagingCreation::FailsUntilRegistered);
    EXPECT_EQ(Load("a.png"), 0);
    EXPECT_EQ(ImagingLaunches().size(), 1u);
    EXPECT_EQ(Load("a.png"), 0);
    EXPECT_EQ(ImagingLaunches().size(), 1u);
}

TEST_F(Loader, ConversionTargetsAndOptions)
{
    TIMG_FILE_INFO in{-1, -1, -1, -1}, options{0, 0, -1, -1};
    // An unknown target extension gives 45 and GIF gives 41. An empty target converts nothing but
    // still fills in the source's compression and resolution.
    EXPECT_EQ(WiaConvertImage(File("a.png"), File("out.xyz"), in, options), 45);
    EXPECT_EQ(WiaConvertImage(File("a.png"), File("out.gif"), in, options), 41) << "the writer has no GIF";
    EXPECT_EQ(WiaConvertImage(File("a.tif"), "", in, options), 0);
    EXPECT_EQ(in.Compression, 9);
    EXPECT_NEAR(in.Xdpi, 96, 0.05);
    EXPECT_NEAR(in.Ydpi, 200, 0.05);
    // An existing target is replaced.
    WriteBytes(File("out.jpg"), TBytes(3, 0));
    in = {-1, -1, -1, -1};
    options = {0, 0, -1, 75};
    // After this conversion, options holds the source's resolution, and a PNG source leaves
    // in.Compression at -1.
    EXPECT_EQ(WiaConvertImage(File("a.png"), File("out.jpg"), in, options), 0);
    EXPECT_EQ(QImage(QString::fromStdString(File("out.jpg"))).size(), QSize(12, 8));
    EXPECT_EQ(options.Xdpi, in.Xdpi);
    EXPECT_EQ(in.Compression, -1);
    in = {-1, -1, -1, -1};
    options = {0, 0, 1, -1};
    EXPECT_EQ(WiaConvertImage(File("a.png"), File("out.tif"), in, options), 0);
    std::int32_t w = 0, h = 0;
    // GetImageSize can read the TIFF written here and finds its width of 12.
    EXPECT_TRUE(GetImageSize(File("out.tif"), w, h));
    EXPECT_EQ(w, 12);
}

TEST_F(Loader, CompressionTables)
{
    // Codes 0, 1 and 7 all name Uncompressed, 3 and 4 name RLE, and 5, 6 and 8 name CCITT4.
    const std::pair<int, const char*> names[] = {{1, "Uncompressed"}, {2, "CCITT3"}, {3, "RLE"}, {4, "RLE"},
                                                 {5, "CCITT4"},       {6, "CCITT4"}, {7, "Uncompressed"},
                                                 {8, "CCITT4"},       {9, "LZW"},    {0, "Uncompressed"}};
    for (auto [code, name] : names)
        EXPECT_EQ(CompressionName(code), name) << code;
    // TIFF compression values given as strings map to the loader's codes, with both 2 and 32773
    // giving 4; a value not in the table, or an empty one, gives 255.
    const std::pair<const char*, int> codes[] = {{"1", 1}, {"2", 4}, {"32773", 4}, {"3", 2},
                                                 {"4", 5}, {"5", 9}, {"7", 255},   {"", 255}};
    for (auto [value, code] : codes)
        EXPECT_EQ(CompressionCodeFromTiff(value), code) << value;
}

TEST_F(Loader, LastExistingConverterWins)
{
    // The three roots exist but hold no converter at first, so the search finds nothing.
    for (const char* d : {"r1", "r2", "r3"})
        fs::create_directories(dir / d);
    SetCitConverterRoots({dir / "r1/", dir / "r2/", dir / "r3/"});
    EXPECT_EQ(FindCitConverter(), "");
    InstallConverter(Stub("nothing"));
    EXPECT_EQ(FindCitConverter(), ProgramFolder() + "cit2bmp.so");
    // The converter files hold only one byte, so the search checks only that a regular file of
    // that name exists. The last root holding one is chosen over both ProgramFolder and r1.
    WriteBytes(dir / "r1/cit2bmp.so", {1});
    WriteBytes(dir / "r3/cit2bmp.so", {1});
    EXPECT_EQ(FindCitConverter(), dir / "r3/cit2bmp.so");
    fs::create_directories(dir / "r2/cit2bmp.so");  // a folder is no library
    EXPECT_EQ(FindCitConverter(), dir / "r3/cit2bmp.so");
}

TEST_F(Loader, UseWiaFollowsTheSystem)
{
    struct Case {
        int major, minor;
        const char* product;
        bool on;
    };
    // Of the names tried with version 5.0, only Windows 2000 and Windows 98 turn WIA off. Version
    // 4.0 with Windows XP still turns it on, and an empty name with 5.1 or 10.0 turns it on.
    const Case cases[] = {
        {10, 0, "", true},         {5, 1, "", true},
        {5, 0, "Windows 2000", false}, {4, 0, "Windows XP", true},
        {5, 0, "Windows Server 2003", true}, {5, 0, "Windows 10 Pro", true},
        {5, 0, "Windows 8", true}, {5, 0, "Windows 98", false},
        {5, 0, "Windows .NET", true}, {5, 0, "windows vista", true},
    };
    for (const Case& c : cases) {
        SetOsVersionProvider([c] { return TOsVersion{c.major, c.minor}; });
        RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", c.product);
        // Startup reads the version provider and the ProductName value each time it runs, so each
        // case runs it again.
        NVimgcvtStartup();
        EXPECT_EQ(UseWia, c.on) << c.major << "." << c.minor << " " << c.product;
    }
    // The empty provider is put back for the tests that follow.
    SetOsVersionProvider({});
}

} // namespace

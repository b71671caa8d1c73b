// The raster readers over any file: the PCX and JPEG decoders, the header
// size readers and the world-file reader. A size found is at least one
// pixel; a decoded PCX has the size its header gives; no decoded bitmap
// is larger than its file can code or the loaders' bound.
#include "fuzz/FuzzScratch.h"

#include "cadlink/rasters/ImageSize.h"
#include "cadlink/rasters/NVimgcvt.h"
#include "cadlink/rasters/PCX.h"
#include "cadlink/rasters/Rasters.h"

#include <QImage>
#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string pcx = fuzz::Path("f.pcx");
    fuzz::Spit(pcx, bytes);
    QImage image;
    if (LoadPcxToBitmap(pcx, image)) {
        if (size < 128)
            fuzz::Fail("a PCX shorter than its header was decoded");
        const int w = (data[8] | (data[9] << 8)) - (data[4] | (data[5] << 8)) + 1;
        const int h = (data[10] | (data[11] << 8)) - (data[6] | (data[7] << 8)) + 1;
        if (image.width() != w || image.height() != h)
            fuzz::Fail("the bitmap's size is not the header's");
    }
    for (const char* name : {"f.tif", "f.jpg", "f.png", "f.gif", "f.bmp"}) {
        const std::string path = fuzz::Path(name);
        fuzz::Spit(path, bytes);
        std::int32_t w = 0, h = 0;
        if (GetImageSize(path, w, h) ? (w < 1 || h < 1) : (w != 0 || h != 0))
            fuzz::Fail("a size below one pixel, or one reported on failure");
        if (std::string_view(name) == "f.jpg") {
            std::unique_ptr<QImage> bitmap;
            TIMG_FILE_INFO info;
            if (LoadJpegFile(bitmap, path, info) == 0)
                fuzz::Check(bitmap && static_cast<std::uint64_t>(bitmap->sizeInBytes()) <= MaxDecodedImageBytes &&
                                static_cast<std::uint64_t>(bitmap->width()) * static_cast<std::uint64_t>(bitmap->height()) <=
                                    size * 1024,
                            "a JPEG decoded larger than its file can code");
        }
        fuzz::Remove(path);
    }
    const std::string world = fuzz::Path("f.tfw");
    fuzz::Spit(world, bytes);
    TRas ras;
    ras.FilePath = fuzz::Path("f.tif");
    ras.Width = 7;
    ras.Height = 3;
    if (ReadRasterWorldFile(ras) && ras.Width != 7)
        fuzz::Fail("the record's pixel size changed");
    fuzz::Remove(world);
    fuzz::Remove(pcx);
    return 0;
}

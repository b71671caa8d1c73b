#include "cadlink/rasters/NVimgcvt.h"

#include "cadlink/rasters/ImageSize.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <sys/stat.h>

namespace {

// A Huffman-coded frame spends at least one bit on every block of its DC
// scans, and with sampling factors of 1 to 4 its components have at least
// one block per 128 pixels: a whole file codes at most this many pixels
// per byte.
constexpr std::uint64_t kJpegPixelsPerByte = 8 * 128;

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the decode, which gives up.
struct TJpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

// All the decode's state lives here, not in locals that a jump would
// leave indeterminate.
struct TJpegDecode {
    jpeg_decompress_struct cinfo{};
    TJpegError err{};
    std::FILE* file = nullptr;
    std::uint64_t fileBytes = 0;
    bool created = false;
    QImage image;
};

bool Decode(TJpegDecode& d)
{
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = ErrorExit;
    d.err.mgr.output_message = OutputMessage;
    if (setjmp(d.err.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // libjpeg's own buffers (a progressive frame's coefficients) stay
    // within the bitmap's bound too.
    d.cinfo.mem->max_memory_to_use = static_cast<long>(MaxDecodedImageBytes);
    jpeg_stdio_src(&d.cinfo, d.file);
    jpeg_read_header(&d.cinfo, TRUE);
    const bool gray = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // The header's size is checked before anything of that size is made.
    if (!DecodedImageFits(d.cinfo.image_width, d.cinfo.image_height, gray ? 1 : 3, d.fileBytes, kJpegPixelsPerByte))
        return false;
    d.cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d.cinfo);
    d.image = QImage(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                     gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (d.image.isNull())
        return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = d.image.scanLine(static_cast<int>(d.cinfo.output_scanline));
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    if (d.cinfo.density_unit == 1) {
        d.image.setDotsPerMeterX(static_cast<int>(d.cinfo.X_density / 0.0254 + 0.5));
        d.image.setDotsPerMeterY(static_cast<int>(d.cinfo.Y_density / 0.0254 + 0.5));
    }
    return true;
}

} // namespace

int LoadJpegFile(std::unique_ptr<QImage>& Bitmap, const std::string& FileName, TIMG_FILE_INFO&)
{
    auto d = std::make_unique<TJpegDecode>();
    d->file = std::fopen(FileName.c_str(), "rb");
    if (!d->file)
        return 32;
    struct stat st {};
    if (fstat(fileno(d->file), &st) == 0 && st.st_size > 0)
        d->fileBytes = static_cast<std::uint64_t>(st.st_size);
    const bool ok = Decode(*d);
    if (d->created)
        jpeg_destroy_decompress(&d->cinfo);
    std::fclose(d->file);
    if (!ok)
        return 32;
    try {
        if (!Bitmap)
            Bitmap = std::make_unique<QImage>();
        *Bitmap = std::move(d->image);
    } catch (...) {
        return 32;
    }
    return 0;
}

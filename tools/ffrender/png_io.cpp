/*
 * Reads PNG files into RGBA8 pictures and writes pixel buffers as PNG, either to a file or to a
 * string, through libpng. Each public call fills a job structure, and a small Run function makes
 * the libpng calls that can fail. An error jumps back to that function's setjmp, which returns
 * false, while the reason stays in a string owned by the public caller. The libpng structures are
 * then destroyed on success and failure alike.
 */
#include "tools/ffrender/png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ffrender {
namespace {

// Fast deflate: frames are written once and read by people, not archived.
constexpr int kCompressionLevel = 3;

// Closes the file on each return path of the readers. WritePng keeps a raw pointer instead,
// because it needs the result of fclose.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports through longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message;
    // libpng requires its error handler not to return. The message is copied before the jump
    // because the jump abandons the frames below.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng calls that may longjmp live alone in these two functions, whose only locals are
// the job pointer, so nothing with a destructor is skipped and nothing is clobbered.
struct ReadJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    Image* out = nullptr;
    // Kept in the job and not as a local of RunRead, so the caller still destroys it normally
    // after a longjmp.
    std::vector<png_bytep> rows;
};

bool RunRead(ReadJob* job) {
    // setjmp returns 0 on the first pass and nonzero when OnPngError jumps back, so any libpng
    // error below ends here as false.
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_init_io(job->png, job->file);
    png_read_info(job->png, job->info);
    // These conversions bring the different colour types to four 8-bit channels. Palettes and
    // low-bit greys are expanded and transparency entries become alpha, 16-bit samples are scaled
    // to 8, grey becomes RGB, and images with no alpha get an opaque 0xFF.
    png_set_expand(job->png);
    png_set_scale_16(job->png);
    png_set_gray_to_rgb(job->png);
    png_set_add_alpha(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    // Has to follow the conversions and precede the row reads, since it makes the info structure
    // describe the converted rows.
    png_read_update_info(job->png, job->info);
    job->out->Resize(static_cast<int>(png_get_image_width(job->png, job->info)),
                     static_cast<int>(png_get_image_height(job->png, job->info)));
    job->rows.resize(static_cast<size_t>(job->out->height));
    // The stride of width × 4 bytes holds only because the conversions above leave four channels.
    // Without them libpng would write rows of another length into this buffer.
    for (size_t y = 0; y < job->rows.size(); ++y)
        job->rows[y] = job->out->rgba.data() + y * static_cast<size_t>(job->out->width) * 4;
    png_read_image(job->png, job->rows.data());
    png_read_end(job->png, nullptr);
    return true;
}

struct WriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 4;
    int writeErrno = 0;  // why the file refused bytes (a full disk), which libpng does not keep
    int level = kCompressionLevel;
    std::string* memory = nullptr;  // set: the file's bytes go here instead of to `file`
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, job->file) == length) return;
    // The cause must be stored before png_error, which does not return. EIO stands in when the
    // short write left errno at zero, so that a nonzero writeErrno still marks a file failure.
    job->writeErrno = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
}

void FlushBytes(png_structp png) {
    auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
    if (std::fflush(job->file) == 0) return;
    job->writeErrno = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
}

void AppendToMemory(png_structp png, png_bytep data, size_t length) {
    // Here the io pointer is the output string itself, while WriteBytes and FlushBytes receive the
    // job. RunWrite must pair each callback with the matching pointer.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

bool RunWrite(WriteJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    if (job->memory)
        png_set_write_fn(job->png, job->memory, AppendToMemory, nullptr);
    else
        png_set_write_fn(job->png, job, WriteBytes, FlushBytes);
    png_set_compression_level(job->png, job->level);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
                 job->channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    // Rows are tightly packed. channels has to be 3 or 4: a value other than 4 is declared as RGB
    // above, yet it would still set the stride here.
    const size_t stride = static_cast<size_t>(job->width) * static_cast<size_t>(job->channels);
    for (int y = 0; y < job->height; ++y) png_write_row(job->png, job->pixels + stride * static_cast<size_t>(y));
    png_write_end(job->png, nullptr);
    return true;
}

// An image to write, at libpng's default compression.
WriteJob ImageJob(const std::uint8_t* pixels, int w, int h, int channels) {
    WriteJob job;
    job.pixels = pixels;
    job.width = w;
    job.height = h;
    job.channels = channels;
    return job;
}

// Writes the job through libpng's structures, made for it and freed again; `message` gets
// libpng's own reason when it fails.
bool WriteWithLibpng(WriteJob* job, std::string* message) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnPngError, OnPngWarning);
    job->info = job->png ? png_create_info_struct(job->png) : nullptr;
    // If either structure could not be made, RunWrite is skipped and the result is false. The
    // message may then be empty, which the callers report as "out of memory".
    const bool ok = job->info && RunWrite(job);
    png_destroy_write_struct(&job->png, job->info ? &job->info : nullptr);
    return ok;
}

}  // namespace

bool HasPngSignature(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    png_byte header[8] = {};
    // A file that cannot be opened or is shorter than 8 bytes counts as not being PNG, with no
    // error reported.
    return f && std::fread(header, 1, sizeof header, f.get()) == sizeof header && png_sig_cmp(header, 0, 8) == 0;
}

bool ReadPng(const std::string& path, Image* out, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string message;
    ReadJob job;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    job.file = f.get();
    job.out = out;
    const bool ok = job.info && RunRead(&job);
    png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    // *out may already have been resized and partly filled when reading fails, so its contents are
    // not usable after a false result.
    if (!ok && error) *error = path + " is not a readable PNG: " + (message.empty() ? "out of memory" : message);
    return ok;
}

bool WritePng(const std::string& path, const std::uint8_t* pixels, int w, int h, int channels, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string message;
    WriteJob job = ImageJob(pixels, w, h, channels);
    job.file = file;
    // Cleared so that a failed write does not pick up an errno value left by some earlier call.
    errno = 0;
    bool ok = WriteWithLibpng(&job, &message);
    // A full disk may only show when the last buffered bytes go out, at the flush or the close.
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
        job.writeErrno = errno != 0 ? errno : EIO;
        ok = false;
    }
    // The file is closed even after a failure. Testing ok last keeps the first failure's reason
    // from being replaced by one from the close.
    if (std::fclose(file) != 0 && ok) {
        job.writeErrno = errno != 0 ? errno : EIO;
        ok = false;
    }
    if (ok) return true;
    // The system's reason comes first, because for a failed write libpng's message says only
    // "write failed".
    if (error)
        *error = "cannot write " + path + ": " +
                 (job.writeErrno != 0 ? std::strerror(job.writeErrno)
                                      : message.empty() ? "out of memory" : message.c_str());
    return false;
}

bool EncodePng(const std::uint8_t* pixels, int w, int h, int channels, int level, std::string* out,
               std::string* error) {
    std::string message;
    WriteJob job = ImageJob(pixels, w, h, channels);
    job.level = level;
    // Cleared because the bytes are appended. After a failure the string may hold the beginning of
    // a PNG.
    out->clear();
    job.memory = out;
    const bool ok = WriteWithLibpng(&job, &message);
    if (!ok && error) *error = "cannot encode a PNG: " + (message.empty() ? std::string("out of memory") : message);
    return ok;
}

}  // namespace ffrender

#include "tools/ffrender/video_io.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "tools/ffrender/outputs.h"
#include "tools/ffrender/system.h"

namespace ffrender {
namespace {

std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of(kPathSeparators);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

double ParseRate(const std::string& text) {
    const size_t slash = text.find('/');
    const double num = std::atof(text.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
    return den > 0.0 && num > 0.0 ? num / den : 0.0;
}

// The muxer for an output's extension: ffmpeg writes a part file whose name says nothing.
const char* Muxer(const std::string& ext) {
    if (ext == "gif") return "gif";
    if (ext == "mov") return "mov";
    if (ext == "m4v") return "ipod";
    return "mp4";
}

// What ffmpeg printed, on one line: ffrender says each failure in one line.
std::string OneLine(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "; ");
    return text;
}

// The native VP8/VP9 decoders drop the alpha plane; the libvpx ones keep it.
const char* AlphaDecoder(const std::string& codec) {
    if (codec == "vp9") return "libvpx-vp9";
    if (codec == "vp8") return "libvpx";
    return nullptr;
}

// Rates closer than this (relative) are the same rate.
constexpr double kRateTolerance = 0.01;

// Runs ffprobe quietly on one file; its output and what it said on standard error.
bool Probe(std::vector<std::string> arguments, std::string* out, std::string* said) {
    arguments.insert(arguments.begin(), {"ffprobe", "-v", "error"});
    Subprocess ffprobe;
    std::string failure;
    if (!ffprobe.Start(arguments, Subprocess::Pipe::kReadStdout, &failure)) {
        *said = failure;
        return false;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, ffprobe.stream())) > 0) out->append(buffer, n);
    const bool ok = ffprobe.Finish();
    *said = ffprobe.Errors();
    return ok;
}

// Where ffprobe stopped reading: its first line that names an offset in the file, else its
// first line, without the "[demuxer @ 0x...] " it names its source with.
std::string StopLine(const std::string& said) {
    std::istringstream lines(said);
    std::string line, chosen;
    while (std::getline(lines, line)) {
        if (chosen.empty() || line.find("offset") != std::string::npos) chosen = line;
        if (line.find("offset") != std::string::npos) break;
    }
    if (!chosen.empty() && chosen[0] == '[') {
        const size_t close = chosen.find("] ");
        if (close != std::string::npos) chosen = chosen.substr(close + 2);
    }
    while (!chosen.empty() && (chosen.back() == '\r' || chosen.back() == ' ')) chosen.pop_back();
    return chosen;
}

// Why ffprobe found no picture in a file that is not a PNG.
std::string UnreadableMessage(const std::string& path, bool ran, const std::string& said) {
    if (ran) {
        // Read, but without a video stream: say what it holds instead.
        std::string kinds, ignored;
        Probe({"-show_entries", "stream=codec_type", "-of", "csv=p=0", path}, &kinds, &ignored);
        std::string list;
        std::istringstream lines(kinds);
        std::string kind;
        while (std::getline(lines, kind))
            if (!kind.empty() && list.find(kind) == std::string::npos) list += (list.empty() ? "" : ", ") + kind;
        return path + " has no video stream" + (list.empty() ? std::string() : " (only " + list + ")");
    }
    // A line from a demuxer means ffmpeg knew the format and found the file broken.
    if (!said.empty() && said[0] == '[')
        return path + " is damaged or unreadable: ffprobe stops at \"" + StopLine(said) + "\"";
    return path + " is neither a PNG image nor a video file ffmpeg can read";
}

}  // namespace

std::string FfmpegMissingMessage(const std::string& what) {
#ifdef _WIN32
    return what +
           " needs ffmpeg.exe and ffprobe.exe, which are not on PATH: download a Windows build of ffmpeg and add its "
           "bin folder (the one holding ffmpeg.exe) to PATH";
#else
    return what +
           " needs the ffmpeg command, which is not on PATH: install the ffmpeg package (e.g. apt-get install ffmpeg)";
#endif
}

bool HaveFfmpeg() { return !FindOnPath("ffmpeg").empty() && !FindOnPath("ffprobe").empty(); }

bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string out, said;
    const bool ran =
        Probe({"-select_streams", "v:0", "-show_entries",
               "stream=width,height,codec_name,r_frame_rate,avg_frame_rate,nb_frames:stream_tags=alpha_mode", "-of",
               "default=noprint_wrappers=1", path},
              &out, &said);
    double averageRate = 0.0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width") info->width = std::atoi(value.c_str());
        if (key == "height") info->height = std::atoi(value.c_str());
        if (key == "codec_name") info->codec = value;
        if (key == "r_frame_rate") info->frameRate = ParseRate(value);
        if (key == "avg_frame_rate") averageRate = ParseRate(value);
        if (key == "nb_frames" && value != "N/A") info->frameCount = std::atoi(value.c_str());
        if (key == "TAG:alpha_mode" || key == "TAG:ALPHA_MODE") info->alpha = value == "1";
    }
    if (!ran || info->width <= 0 || info->height <= 0) {
        if (error) *error = UnreadableMessage(path, ran, said);
        return false;
    }
    // r_frame_rate is the finest rate all timestamps fit; a clip whose frames come at uneven
    // times has an average that differs from it. Its frames are rendered at that average.
    if (averageRate > 0.0 && info->frameRate > 0.0 &&
        std::fabs(averageRate - info->frameRate) > kRateTolerance * info->frameRate) {
        info->variableRate = true;
        info->frameRate = averageRate;
    }
    if (info->frameCount == 0) info->frameCount = -1;
    return true;
}

std::string VariableRateNote(const std::string& path, double fps) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    return path + " has a variable frame rate: its frames are rendered one after another at " + rate +
           " fps (host time = frame / " + rate + "), not at their own timestamps; --fps sets the rate";
}

std::string CutShortMessage(const std::string& path, const VideoInfo& info, int decoded) {
    std::string out, said;
    if (!Probe({"-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
                "default=noprint_wrappers=1:nokey=1", path},
               &out, &said))
        return std::string();
    const int packets = std::atoi(out.c_str());
    if (packets >= info.frameCount) return std::string();
    return path + " is damaged or cut short: ffmpeg decoded " + std::to_string(decoded) + " of the " +
           std::to_string(info.frameCount) + " frames its header declares" +
           (said.empty() ? std::string() : "; ffprobe stops at \"" + StopLine(said) + "\"");
}

bool VideoReader::Open(const std::string& path, const VideoInfo& info, int maxFrames, std::string* error) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    if (info.alpha && AlphaDecoder(info.codec)) {
        argv.push_back("-c:v");
        argv.push_back(AlphaDecoder(info.codec));
    }
    argv.insert(argv.end(), {"-i", path, "-map", "0:v:0"});
    if (maxFrames > 0) {
        argv.push_back("-frames:v");
        argv.push_back(std::to_string(maxFrames));
    }
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    frameBytes_ = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4;
    return ffmpeg_.Start(argv, Subprocess::Pipe::kReadStdout, error);
}

bool VideoReader::Read(std::uint8_t* rgba, std::string* error) {
    if (!ffmpeg_.stream()) return false;
    const size_t got = std::fread(rgba, 1, frameBytes_, ffmpeg_.stream());
    if (got == frameBytes_) return true;
    if (!ffmpeg_.Finish() && error) *error = "ffmpeg could not decode the video: " + ffmpeg_.Errors();
    return false;
}

void VideoReader::Close() { ffmpeg_.Finish(); }

bool VideoWriter::SupportedExtension(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "gif";
}

std::string VideoWriter::PaddingNote(const std::string& path, int w, int h) {
    if (Extension(path) == "gif" || (w % 2 == 0 && h % 2 == 0)) return std::string();
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string padded = std::to_string(w + w % 2) + "x" + std::to_string(h + h % 2);
    return path + " will be " + padded + ", not " + size +
           ": H.264 needs an even width and height, so a black column or row is added on the right or at the "
           "bottom (the PNG frames keep " +
           size + "; --size " + padded + " avoids it)";
}

bool VideoWriter::Open(const std::string& path, int w, int h, double fps, std::string* error) {
    if (!HaveFfmpeg()) {
        if (error) *error = FfmpegMissingMessage("--video");
        return false;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    std::vector<std::string> argv = {"ffmpeg",   "-v",       "error", "-y", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-s", std::to_string(w) + "x" + std::to_string(h),
                                     "-r",       rate,       "-i",    "-"};
    if (Extension(path) == "gif") {
        argv.insert(argv.end(), {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0"});
    } else {
        // yuv420p wants even sizes; players expect it (PaddingNote tells the user).
        argv.insert(argv.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "veryfast",
                                 "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    }
    // Written under a part name and renamed once ffmpeg has finished it: an MP4 cut off
    // before its index is unplayable, so it must never appear under the final name.
    argv.insert(argv.end(), {"-f", Muxer(Extension(path)), PartPath(path)});
    frameBytes_ = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    path_ = path;
    frames_ = 0;
    open_ = ffmpeg_.Start(argv, Subprocess::Pipe::kWriteStdin, error);
    return open_;
}

bool VideoWriter::Write(const std::uint8_t* rgb, std::string* error) {
    if (std::fwrite(rgb, 1, frameBytes_, ffmpeg_.stream()) == frameBytes_) {
        ++frames_;
        return true;
    }
    // The pipe only says that ffmpeg went away; why is in what it printed before it stopped.
    const int reason = errno;
    open_ = false;
    ffmpeg_.Finish();
    DiscardPart(path_);
    const std::string said = OneLine(WithFinalName(ffmpeg_.Errors(), path_));
    if (error)
        *error = "ffmpeg stopped while writing " + path_ + ": " + (said.empty() ? std::strerror(reason) : said);
    return false;
}

bool VideoWriter::Close(std::string* error) {
    if (!open_) return true;
    open_ = false;
    // Closing ffmpeg's input is what makes it write the end of the file. Its exit status is not
    // enough: ffmpeg 5 exits with 0 when the disk fills while it writes the index, so anything
    // it printed (it prints errors only) counts as a failure too.
    const bool exited = ffmpeg_.Finish();
    const std::string said = OneLine(WithFinalName(ffmpeg_.Errors(), path_));
    if (exited && said.empty() && frames_ == 0) {
        DiscardPart(path_);  // a render stopped before its first frame: nothing to play
        return true;
    }
    if (exited && said.empty()) {
        committed_ = CommitPart(path_, error);
        return committed_;
    }
    DiscardPart(path_);
    if (error)
        *error = "ffmpeg could not finish " + path_ + ": " +
                 (said.empty() ? std::string("it stopped with a failure and said nothing") : said);
    return false;
}

}  // namespace ffrender

/*
 * Guards the output paths before a render and puts finished files in place after it. ClaimOutputs
 * runs first, refusing or clearing what is already there, which is what lets CommitPart rename
 * onto a free name later. WriteComplete is the whole cycle for one file: write the part file, then
 * commit it or discard it. The functions keep no state between calls; the part name is derived
 * anew from the final path each time, so the caller must pass the same path throughout.
 */
#include "tools/ffrender/outputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/ffrender/contact.h"

namespace ffrender {
namespace {

namespace fs = std::filesystem;

// At least one digit is required: "frame_12.png" matches, while "frame_.png" is exactly ten
// characters and fails the length test. Anything looser would let an overwrite delete files that
// are not numbered frames.
bool IsFrameName(const std::string& name) {
    constexpr size_t kPrefix = 6, kSuffix = 4;  // "frame_", ".png"
    if (name.size() <= kPrefix + kSuffix || name.compare(0, kPrefix, "frame_") != 0 ||
        name.compare(name.size() - kSuffix, kSuffix, ".png") != 0)
        return false;
    return std::all_of(name.begin() + kPrefix, name.end() - kSuffix, [](char c) { return c >= '0' && c <= '9'; });
}

bool Remove(const std::string& path, std::string* error) {
    std::error_code ec;
    // A file that is already gone sets no error code, so it counts as removed.
    fs::remove(path, ec);
    if (!ec) return true;
    *error = "cannot remove " + path + " of the earlier render: " + ec.message();
    return false;
}

std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

}  // namespace

std::string PartPath(const std::string& path) {
    const fs::path p(path);
    // For example "out/clip.mp4" gives "out/.clip.mp4.part".
    return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

bool CommitPart(const std::string& path, std::string* error) {
    std::error_code ec;
    // The final name is free: an earlier file there was refused or removed before the render.
    fs::rename(PartPath(path), path, ec);
    if (!ec) return true;
    DiscardPart(path);
    if (error) *error = "cannot finish " + path + ": " + ec.message();
    return false;
}

void DiscardPart(const std::string& path) {
    std::error_code ignored;
    fs::remove(PartPath(path), ignored);
}

std::string WithFinalName(std::string text, const std::string& path) {
    const std::string part = PartPath(path);
    // The search resumes behind the inserted path, so replaced text is not scanned again and the
    // loop must end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + path.size()))
        text.replace(at, part.size(), path);
    return text;
}

bool WriteComplete(const std::string& path, const WriteTo& write, std::string* error) {
    const std::string part = PartPath(path);
    // The writer has to close its file before it returns true, because the rename follows at once.
    if (write(part, error)) return CommitPart(path, error);
    DiscardPart(path);
    if (error) *error = WithFinalName(*error, path);
    return false;
}

EarlierRender FindEarlierRender(const std::string& folder) {
    EarlierRender found;
    std::error_code ec;
    // A missing or unreadable folder sets the error code and the loop is never entered, so the
    // result is simply empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        if (IsFrameName(name)) found.frames.push_back(name);
        if (name == kContactSheetFile) found.contact = true;
    }
    // Directory order is unspecified. This is text order, so "frame_10.png" comes before
    // "frame_9.png" unless the numbers are padded to one width.
    std::sort(found.frames.begin(), found.frames.end());
    return found;
}

bool ClaimOutputs(const std::string& framesFolder, const std::vector<std::string>& files, const std::string& input,
                  bool overwrite, std::string* error) {
    const EarlierRender earlier = framesFolder.empty() ? EarlierRender() : FindEarlierRender(framesFolder);
    std::vector<std::string> existing;
    for (const std::string& file : files) {
        std::error_code ec;
        if (!file.empty() && fs::is_regular_file(file, ec)) existing.push_back(file);
    }
    // Checked with and without overwrite, and ahead of all removals, so a call turned down for its
    // input has deleted nothing.
    if (!input.empty()) {
        std::vector<std::string> touched = existing;
        if (!framesFolder.empty()) touched.push_back(framesFolder);
        for (const std::string& name : earlier.frames) touched.push_back(Join(framesFolder, name));
        if (earlier.contact) touched.push_back(Join(framesFolder, kContactSheetFile));
        for (const std::string& path : touched) {
            std::error_code ec;
            // Compares the files themselves and not the spelling, so "a/../clip.mp4" and a link to
            // the clip both match it. A path that does not exist yields an error and false, which
            // counts as no match.
            if (fs::equivalent(input, path, ec)) {
                *error = "the input " + input + " is also an output; write the render somewhere else";
                return false;
            }
        }
    }
    if (!overwrite) {
        if (!earlier.empty()) {
            // Three frames and a sheet read "3 frames of an earlier render (first ... last) and"
            // the sheet's name, and the sum of 4 selects "them"; a lone frame or sheet gives "it".
            const size_t n = earlier.frames.size();
            std::string what;
            if (n > 0)
                what = std::to_string(n) + (n == 1 ? " frame" : " frames") + " of an earlier render (" +
                       earlier.frames.front() + (n > 1 ? " ... " + earlier.frames.back() : std::string()) + ")" +
                       (earlier.contact ? " and " + std::string(kContactSheetFile) : std::string());
            else
                what = std::string(kContactSheetFile) + " of an earlier render";
            *error = framesFolder + " already holds " + what + "; use --overwrite to replace " +
                     (n + (earlier.contact ? 1 : 0) == 1 ? "it" : "them");
            return false;
        }
        if (!existing.empty()) {
            *error = existing.front() + " already exists; use --overwrite to replace it";
            return false;
        }
        return true;
    }
    for (const std::string& name : earlier.frames)
        if (!Remove(Join(framesFolder, name), error)) return false;
    if (earlier.contact && !Remove(Join(framesFolder, kContactSheetFile), error)) return false;
    for (const std::string& file : existing)
        if (!Remove(file, error)) return false;
    return true;
}

}  // namespace ffrender

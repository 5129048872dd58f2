// Output files that appear complete or not at all, and folders that never mix two renders.
// Each file is written under a hidden name beside its final one (same folder, so the same
// disk) and renamed once it is written, flushed and closed; a failure removes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ffrender {

// The name a file is written under until it is complete: "dir/.name.part".
std::string PartPath(const std::string& path);
// Renames the finished part file of `path` to `path`; removes it when that fails.
bool CommitPart(const std::string& path, std::string* error);
// Removes the part file of `path`, if there is one.
void DiscardPart(const std::string& path);

// `text` with the part file's name of `path` replaced by `path`: writers name the file they
// were given, the user asked for the final one.
std::string WithFinalName(std::string text, const std::string& path);

// Writes `path` by handing its part file's name to `write`, then renames it; on any failure
// nothing is left at either name, and the message names `path`.
using WriteTo = std::function<bool(const std::string& partPath, std::string* error)>;
bool WriteComplete(const std::string& path, const WriteTo& write, std::string* error);

// ffrender's own files in a frames folder: numbered frames and the contact sheet, nothing else.
struct EarlierRender {
    std::vector<std::string> frames;  // file names, sorted
    bool contact = false;
    bool empty() const { return frames.empty() && !contact; }
};
EarlierRender FindEarlierRender(const std::string& folder);

// Run before the first frame. Without `overwrite`: false with a message naming what is there
// when the frames folder holds an earlier render or one of `files` (a video, a sheet) exists.
// With it: removes exactly those earlier files, and false only when one cannot be removed.
// Either way false when `input` (a file or folder, "" for none) is among the outputs or the
// files to remove, so a render never replaces its own footage.
bool ClaimOutputs(const std::string& framesFolder, const std::vector<std::string>& files, const std::string& input,
                  bool overwrite, std::string* error);

}  // namespace ffrender

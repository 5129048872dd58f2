// vey_png_compare DIR_A DIR_B TOLERANCE WxH
//     Compares two renders of ffrender (say, the Linux build's and ffrender.exe's): both
//     folders must hold the same PNG files, each readable and of the same size in both, the
//     frames (every file but the contact sheet) WxH. Prints the largest per-channel difference
//     of each file and fails when one exceeds TOLERANCE.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ffrender/contact.h"
#include "tools/ffrender/png_io.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> PngNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 5 || std::sscanf(argv[4], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: vey_png_compare DIR_A DIR_B TOLERANCE WxH\n");
        return 2;
    }
    const std::string a = argv[1], b = argv[2];
    const int tolerance = std::atoi(argv[3]);
    const std::vector<std::string> names = PngNames(a);
    if (names.empty() || names != PngNames(b)) {
        std::printf("the folders hold different PNG files (or none)\n");
        return 1;
    }
    int failures = 0;
    std::printf("%-16s %9s %8s %16s\n", "file", "size", "max diff", "pixels differing");
    for (const std::string& name : names) {
        ffrender::Image ia, ib;
        std::string error;
        if (!ffrender::ReadPng(a + "/" + name, &ia, &error) || !ffrender::ReadPng(b + "/" + name, &ib, &error)) {
            std::printf("%-16s %s\n", name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        const std::string size = std::to_string(ib.width) + "x" + std::to_string(ib.height);
        const bool frame = name != ffrender::kContactSheetFile;
        if (ia.width != ib.width || ia.height != ib.height || (frame && (ib.width != width || ib.height != height))) {
            std::printf("%-16s %9s  expected %dx%d, the other folder's is %dx%d\n", name.c_str(), size.c_str(),
                        frame ? width : ia.width, frame ? height : ia.height, ia.width, ia.height);
            ++failures;
            continue;
        }
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < ia.rgba.size(); i += 4) {
            int pixel = 0;
            for (size_t k = 0; k < 4; ++k) pixel = std::max(pixel, std::abs(int(ia.rgba[i + k]) - int(ib.rgba[i + k])));
            largest = std::max(largest, pixel);
            differing += pixel ? 1 : 0;
        }
        const bool ok = largest <= tolerance;
        std::printf("%-16s %9s %8d %16zu%s\n", name.c_str(), size.c_str(), largest, differing,
                    ok ? "" : "  EXCEEDS TOLERANCE");
        failures += ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}

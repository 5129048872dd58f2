// dump-programs DIR: writes every GLSL stage of the plugin as the GL compiler receives it,
// one file per stage, so an independent compiler can check them without a GL context. The
// programs are the effect's table: its variants and every stage's declarations.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/columns/orba_columns.h"

namespace {

constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kUsage = 2;

bool WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "dump-programs: cannot write %s\n", path.string().c_str());
        return false;
    }
    std::printf("%s\n", path.string().c_str());
    return true;
}

bool WriteProgram(const std::filesystem::path& dir, const std::string& name, const std::string& vertex,
                  const std::string& fragment) {
    return WriteText(dir / (name + ".vert"), vertex) && WriteText(dir / (name + ".frag"), fragment);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: dump-programs DIR\n");
        return kUsage;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "dump-programs: cannot create %s: %s\n", dir.string().c_str(), error.message().c_str());
        return kWriteFailed;
    }

    // The constructor assembles the effect program and makes no GL call.
    const ORBA_Columns effect;
    for (const ProgramText& program : effect.Programs())
        if (!WriteProgram(dir, program.name, program.vertex, program.fragment)) return kWriteFailed;
    return kOk;
}

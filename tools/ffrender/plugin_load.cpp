/*
 * Finds the plugin file, loads it, rejects what is not an FFGL 2.x effect, and prints its details
 * and parameter table. LoadEffect runs the path search, the library load and the checks in that
 * order, and returns a plugin that is already initialised, so the caller has to call Deinitialise
 * when finished. QueryParamsAsHost then reads the parameters through a temporary instance, and
 * PrintPluginList lays them out as text. Failures travel back as a message in *error beside a
 * null, empty or false result.
 */
#include "tools/ffrender/plugin_load.h"

#include <algorithm>

#include "tools/ffrender/capture.h"
#include "tools/ffrender/params.h"
#include "tools/ffrender/system.h"

namespace ffrender {
namespace {

// Relative to the executable's folder: beside it and, on Linux, an install's lib/ beside its
// bin/. Windows installs keep the two files in one folder; nothing above it is searched.
#ifdef _WIN32
const char* const kPluginFolders[] = {"."};
const char kSeparator = '\\';
#else
const char* const kPluginFolders[] = {".", "../lib"};
const char kSeparator = '/';
#endif
constexpr size_t kRangeColumnWidth = 40;

const char* TypeName(unsigned type) {
    switch (type) {
        case ffgl::kTypeEffect: return "effect";
        case ffgl::kTypeSource: return "source";
        case ffgl::kTypeMixer: return "mixer";
        default: return "unknown type";
    }
}

// Splits a comma-separated list into lines of at most `width` characters (longer items stay whole).
std::vector<std::string> Wrap(const std::string& text, size_t width) {
    // Starting with one empty line means even empty text yields a line, which PrintPluginList
    // relies on when it reads range[0].
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(", ", start);
        // The comma stays with its item and the blank after it is skipped: "a, bb" splits into
        // "a," and "bb". For the last item, start ends up past the text and stops the loop.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string item = text.substr(start, end - start);
        // The extra 1 counts the blank that would join the item to the line. An item longer than
        // the width still goes in whole, on a line of its own.
        if (!lines.back().empty() && lines.back().size() + 1 + item.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + item;
        start = end + 1;
    }
    return lines;
}

// Columns two blanks apart, each as wide as its widest cell; trailing blanks trimmed.
void PrintTable(const std::vector<std::vector<std::string>>& rows, std::FILE* out) {
    // The first row sets the number of columns, so there must be at least one row and no later row
    // may be longer than it. The header row meets both conditions.
    std::vector<size_t> width(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            std::string cell = row[c];
            if (c + 1 < row.size()) cell.resize(width[c], ' ');
            line += "  " + cell;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// A path as the system writes it, for messages.
std::string Native(std::string path) {
    for (char& c : path)
        if (c == '/' || c == '\\') c = kSeparator;
    return path;
}

// The plugin a development build made, used when nothing is beside the executable.
std::string BuildPlugin() {
#ifdef VEY_BUILD_PLUGIN
    return VEY_BUILD_PLUGIN;
#else
    return std::string();
#endif
}

// A requested path is tried alone: if it is missing, this is an error and not a reason to fall
// back to the default plugin. An empty request starts the default search, whose list of places
// goes into the message.
std::string FindPlugin(const std::string& requested, std::string* error) {
    if (!requested.empty()) {
        if (IsRegularFile(requested)) return requested;
        *error = "the plugin " + Native(requested) + " does not exist";
        return std::string();
    }
    std::string searched;
    std::string path = DefaultPluginPath(&searched);
    if (path.empty())
        *error = "no " + std::string(kPluginFileName) + " found (looked in " + searched +
                 "); " + kPluginMissingAdvice;
    return path;
}

// Initialise comes last, so a library of the wrong kind or API version is turned away without
// being initialised. *info is filled by the first step and may hold data even when the result is
// false.
bool CheckEffect(const host::Plugin& plugin, const std::string& path, host::PluginInfo* info, std::string* error) {
    std::string reason;
    if (!plugin.QueryInfo(info, &reason)) {
        *error = path + " is not an FFGL 2.x plugin: " + reason;
        return false;
    }
    if (info->apiMajor != 2) {
        *error = path + " is not an FFGL 2.x plugin: it reports FFGL API " + std::to_string(info->apiMajor) + "." +
                 std::to_string(info->apiMinor);
        return false;
    }
    if (info->type != ffgl::kTypeEffect) {
        *error = path + " is an FFGL " + TypeName(info->type) + ", but ffrender renders effects only";
        return false;
    }
    if (!plugin.Initialise()) {
        *error = path + " refused to initialise";
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultPluginPath(std::string* searched) {
    const std::string folder = ExecutableFolder();
    for (const char* relative : kPluginFolders) {
        // The "." entry uses the folder as it is, which keeps a trailing "/." out of the list of
        // places shown to the user.
        const std::string place = std::string(relative) == "." ? folder : folder + "/" + relative;
        const std::string candidate = place + "/" + kPluginFileName;
        if (IsRegularFile(candidate)) return Native(FullPath(candidate));
        // searched may be null. Places are appended to what it already holds, separated by commas,
        // so the caller should pass an empty string.
        if (searched) *searched += (searched->empty() ? "" : ", ") + Native(place);
    }
    // The build's plugin is considered only after the folders near the executable, so an installed
    // copy takes precedence.
    const std::string build = BuildPlugin();
    if (!build.empty()) {
        if (IsRegularFile(build)) return Native(build);
        if (searched) *searched += (searched->empty() ? "" : ", ") + Native(build) + " (the build's own)";
    }
    return std::string();
}

std::string DescribePluginFile(const std::string& path) {
    const std::string build = BuildPlugin();
    // Both paths go through FullPath before the comparison, so that it does not depend on how the
    // user wrote the path.
    const bool own = !build.empty() && IsRegularFile(path) && FullPath(path) == FullPath(build);
    return Native(path) + (own ? " (the build's own)" : "");
}

std::unique_ptr<host::Plugin> LoadEffect(const std::string& requested, host::PluginInfo* info, std::string* error) {
    const std::string path = FindPlugin(requested, error);
    if (path.empty()) return nullptr;
    std::string reason;
    std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(path, &reason);
    if (!plugin) {
        *error = reason + " (is it an FFGL 2.x plugin built for this system?)";
        return nullptr;
    }
    // Returning null here also destroys the plugin object, since the unique_ptr still owns it.
    if (!CheckEffect(*plugin, path, info, error)) return nullptr;
    return plugin;
}

bool QueryParamsAsHost(const host::Plugin& plugin, std::vector<host::ParamInfo>* params, std::string* error) {
    // Success is judged at the end by whether *error is empty, so text left from an earlier call
    // would look like a failure.
    error->clear();
    std::string noContext;
    std::unique_ptr<host::GLContext> context = host::GLContext::Create(&noContext);
    // Having no GL context is not an error: the parameters are read without an instance, and only
    // what QueryParams reports can make the call fail.
    if (!context) {
        *params = plugin.QueryParams(nullptr, error);
        return error->empty();
    }
    if (!plugin.PrepareContext(error)) return false;
    StdoutCapture capture;  // a failing instantiation's messages belong to the render's report
    const bool capturing = capture.Begin();
    std::unique_ptr<host::Instance> instance = host::Instance::Create(plugin, {0, 0, 64, 36});
    // End is called only if Begin succeeded, and the captured text is dropped. The instance may be
    // null here, in which case the query below goes ahead without one.
    if (capturing) capture.End();
    *params = plugin.QueryParams(instance ? instance->id() : nullptr, error);
    // The instance goes before the context, because deleting its GL objects needs the context they
    // belong to.
    instance.reset();
    context.reset();
    return error->empty();
}

void PrintPluginList(const host::Plugin& plugin, const host::PluginInfo& info,
                     const std::vector<host::ParamInfo>& params, std::FILE* out) {
    std::fprintf(out, "%s (%s)\n", info.name.c_str(), info.id.c_str());
    std::fprintf(out, "  file         %s\n", DescribePluginFile(plugin.path()).c_str());
    std::fprintf(out, "  type         %s\n", TypeName(info.type));
    std::fprintf(out, "  FFGL API     %u.%u\n", info.apiMajor, info.apiMinor);
    std::fprintf(out, "  version      %u.%u\n", info.versionMajor, info.versionMinor);
    if (!info.description.empty()) std::fprintf(out, "  description  %s\n", info.description.c_str());
    if (!info.about.empty()) std::fprintf(out, "  about        %s\n", info.about.c_str());

    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "name", "display name", "kind", "range / labels", "default"});
    for (const host::ParamInfo& p : params) {
        // A long range takes several table rows. The first carries the parameter's other cells,
        // and the following ones leave them blank so the text continues under its own column.
        const std::vector<std::string> range = Wrap(RangeText(p), kRangeColumnWidth);
        for (size_t line = 0; line < range.size(); ++line)
            rows.push_back(line == 0 ? std::vector<std::string>{std::to_string(p.index), p.name, p.displayName,
                                                                KindText(p), range[0], ValueText(p, p.defaultValue)}
                                     : std::vector<std::string>{"", "", "", "", range[line], ""});
    }
    std::fprintf(out, "\nParameters (%zu)\n", params.size());
    PrintTable(rows, out);
}

}  // namespace ffrender

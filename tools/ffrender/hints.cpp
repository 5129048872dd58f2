#include "tools/ffrender/hints.h"

#include <algorithm>
#include <cmath>

namespace ffrender {
namespace {

// The value a parameter will have: the last setting of it, else its default.
struct Values {
    const std::vector<host::ParamInfo>& params;
    const std::vector<ParamSetting>& settings;

    const host::ParamInfo* Find(const std::string& name) const {
        for (const host::ParamInfo& p : params)
            if (p.name == name) return &p;
        return nullptr;
    }
    bool IsSet(const host::ParamInfo& p) const {
        return std::any_of(settings.begin(), settings.end(), [&](const ParamSetting& s) { return s.index == p.index; });
    }
    float Value(const host::ParamInfo& p) const {
        float v = p.defaultValue;
        for (const ParamSetting& s : settings)
            if (s.index == p.index) v = s.value;
        return v;
    }
    std::string Label(const host::ParamInfo& p) const {
        const long i = std::lround(Value(p));
        return i >= 0 && static_cast<size_t>(i) < p.labels.size() ? p.labels[static_cast<size_t>(i)] : std::string();
    }
};

bool Contains(const std::vector<unsigned>& list, const host::ParamInfo* p) {
    return p && std::find(list.begin(), list.end(), p->index) != list.end();
}

}  // namespace

bool IsOpaque(const std::vector<std::uint8_t>& rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return false;
    return true;
}

std::vector<std::string> SettingHints(const std::vector<host::ParamInfo>& params,
                                      const std::vector<ParamSetting>& settings, const std::vector<unsigned>& swept,
                                      bool inputOpaque) {
    std::vector<std::string> hints;
    const Values values{params, settings};
    const host::ParamInfo* scope = values.Find("Scope");
    const host::ParamInfo* source = values.Find("Mask_Source");
    if (scope && source && !Contains(swept, scope)) {
        const std::string lumaKey = "--param \"Mask Source=Luma Key\"";
        if (values.Label(*scope) == "Full Frame") {
            hints.push_back("Scope is Full Frame: the whole picture counts as the performer, so no columns rise; add "
                            "--param Scope=Person" +
                            (inputOpaque ? " " + lumaKey + " for this opaque input" : std::string(" for a keyed input")));
        } else if (inputOpaque && values.Label(*source).rfind("Alpha", 0) == 0 && !Contains(swept, source)) {
            hints.push_back(
                "the input has no transparency, so Mask Source Alpha makes the whole picture the performer and no "
                "columns rise; add " +
                lumaKey + " (a performer brighter than the background) or use a keyed input");
        }
    }
    const host::ParamInfo* debris = values.Find("Debris");
    const host::ParamInfo* material = values.Find("Material");
    if (debris && material && (values.IsSet(*debris) || Contains(swept, debris)) && !Contains(swept, material) &&
        values.Label(*material) == "None" && (Contains(swept, debris) || values.Value(*debris) > 0.001f))
        hints.push_back("Debris does nothing while Material is None; add --param Material=Auto (or another material)");
    return hints;
}

}  // namespace ffrender

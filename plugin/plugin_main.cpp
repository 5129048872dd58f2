// The two entry points a host looks for, and the registration of Vey Dezuvur.
#include "effects/columns/orba_columns.h"
#include "ffgl/dispatcher.h"
#include "ffgl/platform/platform.h"
#include "plugin/thumbnail.h"

namespace {

ffgl::FFUInt32 CreateColumns(ffgl::Plugin** out) {
    // A null out is refused before anything is allocated; otherwise the new instance is handed to
    // the caller through it.
    if (!out) return ffgl::kFail;
    *out = new ORBA_Columns();
    return ffgl::kSuccess;
}

const ffgl::PluginRegistration kRegistration = {
    {2, 1, {'R', 'X', '9', 'K'}, "Vey Dezuvur", ffgl::kTypeEffect},
    1,
    0,
    "",
    "",
    &CreateColumns,
    &vey::kThumbnail,
};

// The constructor runs during static initialisation as the library loads, so the plugin is
// registered before a host can call plugMain. Its place below kRegistration matters: objects in
// one source file are initialised in order of definition.
struct Registrar {
    Registrar() { ffgl::RegisterPlugin(kRegistration); }
} registrar;

}  // namespace

VEY_EXPORT ffgl::FFMixed FFGL_CALL plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                                  ffgl::FFInstanceID instanceID) {
    return ffgl::Dispatch(functionCode, inputValue, instanceID);
}

VEY_EXPORT void FFGL_CALL SetLogCallback(ffgl::LogCallbackFn callback) { ffgl::StoreLogCallback(callback); }

// The benchmark's yardstick: an effect on our FFGL layer that only copies its input, so the
// ratio of a row to it is the effect's own cost on top of what any plugin pays per frame.
#include "ffgl/dispatcher.h"
#include "ffgl/platform/platform.h"
#include "ffgl/plugin.h"
#include "framework/gl/scoped.h"

namespace {

class PassThrough : public ffgl::Plugin {
public:
    PassThrough() {
        SetMinInputs(1);
        SetMaxInputs(1);
        SetFragmentShaderCode("void main() { fragColor = texture(inputTexture, i_uv); }\n");
    }

protected:
    ffgl::FFUInt32 Render(const ffgl::ProcessOpenGLStruct* data) override {
        if (!data || data->numInputTextures < 1 || !data->inputTextures || !data->inputTextures[0]) return ffgl::kFail;
        const ffgl::TextureStruct& in = *data->inputTextures[0];
        if (in.HardwareWidth == 0 || in.HardwareHeight == 0) return ffgl::kFail;
        ffgl::ScopedTexture input(0, in.Handle);
        effectProgram_.SetInt("inputTexture", 0);
        effectProgram_.SetVec2("maxUV", static_cast<float>(in.Width) / static_cast<float>(in.HardwareWidth),
                               static_cast<float>(in.Height) / static_cast<float>(in.HardwareHeight));
        quad_.Draw();
        return ffgl::kSuccess;
    }
};

ffgl::FFUInt32 Create(ffgl::Plugin** out) {
    if (!out) return ffgl::kFail;
    *out = new PassThrough();
    return ffgl::kSuccess;
}

const ffgl::PluginRegistration kRegistration = {
    {2, 1, {'V', 'P', 'T', 'H'}, "Pass Through", ffgl::kTypeEffect}, 1, 0, "", "", &Create, nullptr,
};

struct Registrar {
    Registrar() { ffgl::RegisterPlugin(kRegistration); }
} registrar;

}  // namespace

VEY_EXPORT ffgl::FFMixed plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                                  ffgl::FFInstanceID instanceID) {
    return ffgl::Dispatch(functionCode, inputValue, instanceID);
}

VEY_EXPORT void SetLogCallback(ffgl::LogCallbackFn callback) { ffgl::StoreLogCallback(callback); }

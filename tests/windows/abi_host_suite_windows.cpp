// The literal-number host suite in a Windows host: the DLL loaded with LoadLibrary by its full
// path, driven in the WGL context of the headless host.
#include <GL/glew.h>

#include <memory>

#include "plugin/abi_host_suite.h"
#include "tools/host/host.h"

namespace abisuite {
namespace {

PlugMain LoadDll(const char* path, std::string* error) {
    // Plugins stay loaded for the whole run, as a host keeps them.
    static std::vector<std::unique_ptr<host::Plugin>> loaded;
    std::unique_ptr<host::Plugin> plugin = host::Plugin::Load(path, error);
    if (!plugin) return nullptr;
    // The same entry point, seen through the suite's own declaration of the slot.
    auto entry = reinterpret_cast<PlugMain>(reinterpret_cast<void (*)()>(plugin->entry()));
    loaded.push_back(std::move(plugin));
    return entry;
}

class WindowsHostGL : public HostGL {
public:
    std::uint32_t UploadInput(const std::vector<std::uint8_t>& rgba, int w, int h) override {
        return input_.Upload(rgba.data(), w, h) ? input_.texture : 0u;
    }
    std::uint32_t BindOutput(int w, int h) override {
        if (output_.width != w || output_.height != h) {
            output_.Release();
            if (!output_.Create(w, h)) return 0;
        }
        if (!output_.framebuffer) return 0u;
        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        glViewport(0, 0, w, h);
        const GLfloat clear[4] = {0.f, 0.f, 0.f, 0.f};
        glClearBufferfv(GL_COLOR, 0, clear);
        return output_.framebuffer;
    }
    std::vector<std::uint8_t> ReadOutput() override { return output_.Read(); }
    void Release() override {
        input_.Release();
        output_.Release();
    }

private:
    host::HostTexture input_;
    host::HostTarget output_;
};

}  // namespace

std::unique_ptr<HostGL> MakeHostGL(std::string* error) {
    // One context for the whole run, current on the test thread.
    static std::unique_ptr<host::GLContext> context = host::GLContext::Create(error);
    if (!context || !context->MakeCurrent()) return nullptr;
    return std::make_unique<WindowsHostGL>();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HostSuite,
    ::testing::Values(Target{"VeyDezuvurDll", [](std::string* e) { return LoadDll(VEY_PLUGIN_PATH, e); },
                             &VeyDezuvur()}),
    [](const ::testing::TestParamInfo<Target>& case_info) { return case_info.param.label; });

}  // namespace abisuite

/*
 * Supplies the host suite with an OpenGL context, an input texture and an output target, and keeps
 * loaded plugins alive. The context and the plugins are static and outlast single tests, while a
 * fresh set of GL objects is handed to each caller, who must release it while the context is
 * current.
 */
#include "plugin/abi_host_headless.h"

#include <GL/glew.h>

#include <vector>

namespace abisuite {
namespace {

class HeadlessHostGL : public HostGL {
public:
    std::uint32_t UploadInput(const std::vector<std::uint8_t>& rgba, int w, int h) override {
        return input_.Upload(rgba.data(), w, h) ? input_.texture : 0u;
    }
    std::uint32_t BindOutput(int w, int h) override {
        // The target is rebuilt when the size changes. A return of 0 means failure.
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

PlugMain KeepLoaded(std::unique_ptr<host::Plugin> plugin) {
    static std::vector<std::unique_ptr<host::Plugin>> loaded;
    if (!plugin) return nullptr;
    // The same entry point, seen through the suite's own declaration of the slot.
    auto entry = reinterpret_cast<PlugMain>(reinterpret_cast<void (*)()>(plugin->entry()));
    loaded.push_back(std::move(plugin));
    return entry;
}

std::unique_ptr<HostGL> MakeHostGL(std::string* error) {
    // One context for the whole run, current on the test thread.
    static std::unique_ptr<host::GLContext> context = host::GLContext::Create(error);
    if (!context || !context->MakeCurrent()) return nullptr;
    return std::make_unique<HeadlessHostGL>();
}

}  // namespace abisuite

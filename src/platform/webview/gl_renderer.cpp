#include "platform/webview/gl_renderer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstring>

namespace vorlo::webview {

namespace {

bool has_client_extension(const char* name) {
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return all && std::strstr(all, name) != nullptr;
}

}  // namespace

std::optional<std::string> display_gl_renderer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !has_client_extension("EGL_EXT_platform_base")) return std::nullopt;
    EGLenum platform = 0;
    void* native = nullptr;
    // GTK 3 draws through GLX on X11, so the EGL display there is ours alone
    // and is ended after; on Wayland GTK may share it.
    bool ours = false;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        platform = EGL_PLATFORM_X11_KHR;
        native = gdk_x11_display_get_xdisplay(display);
        ours = true;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        platform = EGL_PLATFORM_WAYLAND_KHR;
        native = gdk_wayland_display_get_wl_display(display);
    }
#endif
    if (!native) return std::nullopt;
    EGLDisplay egl = eglGetPlatformDisplayEXT(platform, native, nullptr);
    EGLint major = 0, minor = 0;
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, &major, &minor)) return std::nullopt;

    std::optional<std::string> renderer;
    const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES2_BIT, EGL_NONE};
    const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLint surface_size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglBindAPI(EGL_OPENGL_ES_API) &&
        eglChooseConfig(egl, config_wanted, &config, 1, &configs) && configs > 0) {
        EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_wanted);
        EGLSurface surface = eglCreatePbufferSurface(egl, config, surface_size);
        if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
            eglMakeCurrent(egl, surface, surface, context)) {
            if (const auto* name = glGetString(GL_RENDERER))
                renderer = reinterpret_cast<const char*>(name);
            eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
    }
    if (ours) eglTerminate(egl);
    eglReleaseThread();
    return renderer;
}

}  // namespace vorlo::webview

#pragma once
// The GL renderer of the display the window opens on, as WebKit's page
// process would get it. Kept apart from the shell: the X11 headers it needs
// define names (Status, None) the rest of the code uses.
#include <optional>
#include <string>

namespace vorlo::webview {

// GL_RENDERER of an OpenGL ES context made through EGL on GDK's default
// display ("llvmpipe (LLVM 15.0.6, 256 bits)"); none when no context can be
// made there. GTK must have opened the display.
std::optional<std::string> display_gl_renderer();

}  // namespace vorlo::webview

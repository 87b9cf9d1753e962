// Which renderer the web engine uses, settled before GTK and the engine read
// the environment (prepareProcess, first in main).
//
// WebKitGTK's DMA-BUF renderer needs a GPU render node; without one (virtual
// displays such as Xvfb, some virtual machines) the page paints nothing at all.
// Use the shared-memory renderer there. This can go once WebKitGTK falls back
// by itself.
//
// Nothing in this process draws with GL then, yet GDK opens GLX with the
// display and the engine asks EGL for the render node before it starts the
// web process: each loads Mesa's software driver, and LLVM with it, about
// 20 MiB of this process's memory for nothing. So GDK's GL is turned off and
// the engine is given a device name instead of looking for one. It hands the
// name on to the web process, where on the shared-memory renderer only WebGL
// would open it (and, failing, go without); the page draws no WebGL. The web
// process still loads Mesa for its own display.
#include <cstdlib>

#include <glib.h>

#include "shell/gtk/running_shell.h"
#include "shell/gtk/settings_backend.h"

namespace orvina::shell {

namespace {

// A render node that no machine has: the device the engine is told about
// where there is none.
constexpr const char* kNoRenderNode = "/dev/dri/none";

}  // namespace

void chooseRenderer() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    bool renderNode = false;
    if (dri) {
        while (const char* name = g_dir_read_name(dri))
            if (g_str_has_prefix(name, "renderD")) renderNode = true;
        g_dir_close(dri);
    }
    if (renderNode) return;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, FALSE);
}

void prepareProcess() {
    chooseRenderer();
    chooseSettingsBackend();
}

}  // namespace orvina::shell

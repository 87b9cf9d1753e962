// The live palettes' backdrop drawn natively under a transparent web view.
// Drawn by the page, the moving backdrop makes the web engine repaint the
// whole window in software fifteen times a second (about a third of a core);
// drawn here, the engine keeps its last frame and GTK only blends it over the
// new backdrop (about a twentieth of a core, the web process idle).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvina::shell {

// Draws the backdrop into `view` before the page, under the page's
// transparent background. The page reaches it through the script message
// handler "orvinaBackdrop" (one message per change of palette or state, whose
// answer is the backdrop's state); until the page asks, nothing is drawn and
// the view keeps its own background. Call before the window is realised.
//
// Off unless ORVINA_NATIVE_BACKDROP=1: with WebKitGTK 2.50's shared-memory
// renderer (no GPU render node) the engine does not clear the transparent
// parts of its frames, so moved or changed page content leaves trails over
// the backdrop, and the frames painted before the page turned transparent
// stay and hide it (WEBKIT_FORCE_COMPOSITING_MODE changes neither; the
// DMA-BUF renderer forced onto shared memory paints no page at all under
// Xvfb). The DMA-BUF renderer was not tried with a GPU.
void addNativeBackdrop(GtkWidget* window, WebKitWebView* view);

// Whether the window can be seen: unseen, the backdrop's timer stops.
void setNativeBackdropSeen(WebKitWebView* view, bool seen);

}  // namespace orvina::shell

#include "shell/gtk/native_backdrop.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "shell/backdrop_scene.h"

namespace orvina::shell {
namespace {

// The page's rate: the pattern moves slowly, so more frames would only cost.
constexpr guint frameMilliseconds = 1000 / 15;
// Soft glows are drawn an eighth of the window's size per side and scaled up
// with a smooth filter, as the page does with its canvas.
constexpr int softScale = 8;

struct Backdrop {
    WebKitWebView* view = nullptr;  // the backdrop is drawn into it, before the page
    GdkRGBA viewBackground{};  // the view's own background, given back when the backdrop is off
    BackdropRequest request;
    bool seen = true;
    guint timer = 0;
    double seconds = 0;       // animation time: it advances only while the timer runs
    gint64 lastTick = 0;      // monotonic microseconds of the last tick
    cairo_surface_t* small = nullptr;  // the soft palettes' reduced frame
    WebKitUserContentManager* content = nullptr;
    gulong messageHandler = 0;
};

void setSource(cairo_t* cr, const Colour& colour) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

void drawShapes(cairo_t* cr, const BackdropFrame& frame) {
    for (const Glow& glow : frame.glows) {
        cairo_pattern_t* gradient = cairo_pattern_create_radial(glow.x, glow.y, 0, glow.x, glow.y, glow.radius);
        const Colour& colour = glow.colour;
        cairo_pattern_add_color_stop_rgba(gradient, 0, colour.red, colour.green, colour.blue, colour.alpha);
        cairo_pattern_add_color_stop_rgba(gradient, 1, colour.red, colour.green, colour.blue, 0);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    }
    if (frame.curves.empty() && frame.ellipses.empty()) return;
    setSource(cr, frame.lineColour);
    cairo_set_line_width(cr, 1);
    for (const Curve& curve : frame.curves) {
        const auto& p = curve.points;
        cairo_move_to(cr, p[0], p[1]);
        cairo_curve_to(cr, p[2], p[3], p[4], p[5], p[6], p[7]);
        cairo_stroke(cr);
    }
    for (const Ellipse& ellipse : frame.ellipses) {
        if (ellipse.radiusX <= 0 || ellipse.radiusY <= 0) continue;
        cairo_save(cr);
        cairo_translate(cr, ellipse.centreX, ellipse.centreY);
        cairo_scale(cr, ellipse.radiusX, ellipse.radiusY);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_stroke(cr);
    }
}

double frameSeconds(const Backdrop& backdrop) {
    // A still backdrop shows the pattern's first frame, as the page does.
    return backdrop.request.state == BackdropRequest::State::still ? 0 : backdrop.seconds;
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& backdrop = *static_cast<Backdrop*>(data);
    if (backdrop.request.state == BackdropRequest::State::off) return FALSE;  // the view paints its own colour
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    setSource(cr, backdrop.request.background);
    cairo_paint(cr);
    const BackdropRequest& request = backdrop.request;
    if (!isSoftPalette(request.palette)) {
        drawShapes(cr, backdropFrame(request.palette, request.accent, width, height, frameSeconds(backdrop)));
        return FALSE;
    }
    int smallWidth = std::max(1, (width + softScale - 1) / softScale);
    int smallHeight = std::max(1, (height + softScale - 1) / softScale);
    if (!backdrop.small || cairo_image_surface_get_width(backdrop.small) != smallWidth ||
        cairo_image_surface_get_height(backdrop.small) != smallHeight) {
        if (backdrop.small) cairo_surface_destroy(backdrop.small);
        backdrop.small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, smallWidth, smallHeight);
    }
    cairo_t* small = cairo_create(backdrop.small);
    cairo_set_operator(small, CAIRO_OPERATOR_CLEAR);
    cairo_paint(small);
    cairo_set_operator(small, CAIRO_OPERATOR_OVER);
    drawShapes(small, backdropFrame(request.palette, request.accent, smallWidth, smallHeight, frameSeconds(backdrop)));
    cairo_destroy(small);
    cairo_surface_flush(backdrop.small);

    cairo_save(cr);
    cairo_scale(cr, double(width) / smallWidth, double(height) / smallHeight);
    cairo_set_source_surface(cr, backdrop.small, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean onTick(gpointer data) {
    auto& backdrop = *static_cast<Backdrop*>(data);
    gint64 now = g_get_monotonic_time();
    backdrop.seconds += (now - backdrop.lastTick) / 1e6;
    backdrop.lastTick = now;
    gtk_widget_queue_draw(GTK_WIDGET(backdrop.view));
    return G_SOURCE_CONTINUE;
}

// Works out from scratch whether the timer runs and what the view shows.
void refresh(Backdrop& backdrop) {
    bool on = backdrop.request.state != BackdropRequest::State::off;
    bool ticking = on && backdrop.seen && backdrop.request.state == BackdropRequest::State::animated;
    if (!ticking && backdrop.timer) {
        g_source_remove(backdrop.timer);
        backdrop.timer = 0;
    }
    if (ticking && !backdrop.timer) {
        backdrop.lastTick = g_get_monotonic_time();
        backdrop.timer = g_timeout_add(frameMilliseconds, onTick, &backdrop);
    }
}

void apply(Backdrop& backdrop, const BackdropRequest& request) {
    bool wasOn = backdrop.request.state != BackdropRequest::State::off;
    bool on = request.state != BackdropRequest::State::off;
    backdrop.request = request;
    if (on != wasOn) {
        GdkRGBA transparent{0, 0, 0, 0};
        webkit_web_view_set_background_color(backdrop.view, on ? &transparent : &backdrop.viewBackground);
    }
    refresh(backdrop);
    // A paused backdrop keeps its last frame: the window is not seen.
    if (request.state != BackdropRequest::State::paused) gtk_widget_queue_draw(GTK_WIDGET(backdrop.view));
}

const char* stateName(const Backdrop& backdrop) {
    switch (backdrop.request.state) {
    case BackdropRequest::State::off: return "off";
    case BackdropRequest::State::still: return "still";
    case BackdropRequest::State::paused: return "paused";
    case BackdropRequest::State::animated: return backdrop.timer ? "animated" : "paused";
    }
    return "off";
}

// The page's message; the answer is the state the backdrop is in after it
// (or an error for a message it cannot read, which changes nothing).
gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& backdrop = *static_cast<Backdrop*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "backdrop request: not a text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto request = parseBackdropRequest(text ? text : "");
    g_free(text);
    if (!request.ok()) {
        webkit_script_message_reply_return_error_message(reply, request.error().message.c_str());
        return TRUE;
    }
    apply(backdrop, request.value());
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), stateName(backdrop));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void destroy(gpointer data) {
    auto* backdrop = static_cast<Backdrop*>(data);
    if (backdrop->timer) g_source_remove(backdrop->timer);
    if (backdrop->small) cairo_surface_destroy(backdrop->small);
    if (backdrop->messageHandler) g_signal_handler_disconnect(backdrop->content, backdrop->messageHandler);
    g_object_unref(backdrop->content);
    delete backdrop;
}

}  // namespace

void addNativeBackdrop(GtkWidget* window, WebKitWebView* view) {
    // The web engine draws a transparent background only in a window with an
    // alpha channel whose background GTK leaves alone.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (rgba) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    auto* backdrop = new Backdrop;
    backdrop->view = view;
    webkit_web_view_get_background_color(view, &backdrop->viewBackground);
    g_signal_connect(view, "draw", G_CALLBACK(onDraw), backdrop);
    g_object_set_data_full(G_OBJECT(view), "orvina-backdrop", backdrop, destroy);

    backdrop->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    webkit_user_content_manager_register_script_message_handler_with_reply(backdrop->content, "orvinaBackdrop",
                                                                           nullptr);
    backdrop->messageHandler = g_signal_connect(backdrop->content, "script-message-with-reply-received::orvinaBackdrop",
                                                G_CALLBACK(onMessage), backdrop);
}

void setNativeBackdropSeen(WebKitWebView* view, bool seen) {
    auto* backdrop = static_cast<Backdrop*>(g_object_get_data(G_OBJECT(view), "orvina-backdrop"));
    if (!backdrop || backdrop->seen == seen) return;
    backdrop->seen = seen;
    refresh(*backdrop);
}

}  // namespace orvina::shell

// OrvinaNotchView: a GtkFixed whose children are placed by the layout table
// for the allocated width (every width of the animation comes through, so the
// play button slides and the side controls fade with it), drawn as a dark
// pill of the player's material. Without a compositor the window cannot be
// translucent, so its corners are cut away with an X shape instead.
#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

using orvina::floating::FloatingPlayer;

extern "C" {
// The parent must stay the first member, as GObject casts between the two types by address. The
// player is borrowed, never freed here, and is null until newViewWidget sets it.
typedef struct {
    GtkFixed parent_instance;
    FloatingPlayer* player;
} OrvinaNotchView;
typedef struct {
    GtkFixedClass parent_class;
} OrvinaNotchViewClass;
}

// Generates orvina_notch_view_get_type and the parent class pointer used by draw, and expects the
// class_init and init functions at the end.
G_DEFINE_TYPE(OrvinaNotchView, orvina_notch_view, GTK_TYPE_FIXED)

namespace orvina::floating {
namespace {

// The solid material's grey.
constexpr double kSolidGrey = 0.11;

void applyWindowShape(FloatingPlayer& player, int width, int height) {
    GtkWidget* window = GTK_WIDGET(player.window);
    if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        // A null region takes away any shape set earlier; the see-through corners then come from
        // draw.
        gtk_widget_shape_combine_region(window, nullptr);
        return;
    }
    // One bit per pixel: a pixel is either in the window or cut away, with no soft edge.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    roundedRectangle(cr, 0, 0, width, height, kCornerRadius);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
}

// Hidden children are left alone. The sizes are asked for first because GTK warns about an
// allocation made without them, and the frame is then widened to the minimum where it is smaller:
// a frame 19.6 wide rounds to 20, but a child that needs 24 gets 24.
void placeChild(GtkWidget* child, const GtkAllocation& parent, const Rect& frame) {
    if (!gtk_widget_get_visible(child)) return;
    int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0;
    gtk_widget_get_preferred_width(child, &minimumWidth, &naturalWidth);
    gtk_widget_get_preferred_height(child, &minimumHeight, &naturalHeight);
    GtkAllocation allocation;
    // Added to the parent's origin because a GtkFixed normally has no window of its own, so its
    // children are placed in the coordinates of the window around it.
    allocation.x = parent.x + static_cast<int>(std::lround(frame.x));
    allocation.y = parent.y + static_cast<int>(std::lround(frame.y));
    allocation.width = std::max(static_cast<int>(std::lround(frame.width)), minimumWidth);
    allocation.height = std::max(static_cast<int>(std::lround(frame.height)), minimumHeight);
    gtk_widget_size_allocate(child, &allocation);
}

// A minimum of 1 lets the window take any width of the animation, whatever the children would ask
// for. The natural width follows the player's frame once it has been placed, and is the collapsed
// width before that.
void preferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
    FloatingPlayer* player = playerOf(widget);
    *minimum = 1;
    *natural = player && player->placed ? static_cast<int>(std::lround(player->frame.width)) : kCollapsedWidth;
}

void preferredHeight(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = static_cast<int>(kHeight);
    *natural = static_cast<int>(kHeight);
}

// Replaces GtkFixed's own layout without calling it, so it must store the allocation itself, and
// the positions given to gtk_fixed_put have no effect.
void sizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    FloatingPlayer* player = playerOf(widget);
    if (!player) return;
    ControlFrames frames = controlFrames(allocation->width);
    placeChild(player->albumButton, *allocation, frames.album);
    placeChild(player->titleView, *allocation, frames.title);
    placeChild(player->artistView, *allocation, frames.artist);
    placeChild(player->buttons[0], *allocation, frames.previous);
    placeChild(player->buttons[1], *allocation, frames.play);
    placeChild(player->buttons[2], *allocation, frames.next);
    // The cover and play are not in this list: they keep full opacity at every width.
    for (GtkWidget* side : {player->titleView, player->artistView, player->buttons[0], player->buttons[2]}) {
        gtk_widget_set_opacity(side, frames.sideOpacity);
    }
    // The mask is made for one exact size, so it is redone with each allocation.
    applyWindowShape(*player, allocation->width, allocation->height);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
    FloatingPlayer* player = playerOf(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    // SOURCE replaces what is there, so the corners really become transparent; painting a clear
    // colour with OVER would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    roundedRectangle(cr, 0, 0, width, height, kCornerRadius);
    // Opaque in either material, so that nothing behind shows through the
    // texts; only the corners outside the pill are see-through.
    if (player && player->solid) {
        cairo_set_source_rgb(cr, kSolidGrey, kSolidGrey, kSolidGrey);
    } else {
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
    }
    cairo_fill(cr);
    if (player && player->highContrast) {
        // Inset by half the line width, so that the 1.5 wide stroke runs from the edge to 1.5
        // inside it and none is cut off. The radius shrinks by the same 0.75 to keep the curve
        // parallel to the pill's.
        roundedRectangle(cr, 0.75, 0.75, width - 1.5, height - 1.5, kCornerRadius - 0.75);
        cairo_set_line_width(cr, 1.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.65);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // The parent draws the children, so this comes after the pill; drawn earlier, they would be
    // covered by it.
    return GTK_WIDGET_CLASS(orvina_notch_view_parent_class)->draw(widget, cr);
}

}  // namespace

// The new widget has a floating reference, which gtk_container_add in buildView takes over.
GtkWidget* newViewWidget(FloatingPlayer& player) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(orvina_notch_view_get_type(), nullptr));
    reinterpret_cast<OrvinaNotchView*>(widget)->player = &player;
    return widget;
}

// Gives null for a null widget, for one of another type, and for a view not yet tied to a player,
// so callers must check the result.
FloatingPlayer* playerOf(GtkWidget* widget) {
    if (!widget || !G_TYPE_CHECK_INSTANCE_TYPE(widget, orvina_notch_view_get_type())) return nullptr;
    return reinterpret_cast<OrvinaNotchView*>(widget)->player;
}

// Leaves a closed path for the caller to fill, stroke or clip. The radius is held to half the
// shorter side: 30 by 10 with radius 20 uses 5, giving round ends. Cairo joins the four arcs with
// the straight sides, and the new sub-path avoids a line from any earlier point.
void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min({radius, width / 2, height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace orvina::floating

// Only the sizing and drawing are replaced; adding, removing and showing children stay with
// GtkFixed.
static void orvina_notch_view_class_init(OrvinaNotchViewClass* klass) {
    using namespace orvina::floating;
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_preferred_width = preferredWidth;
    widgetClass->get_preferred_height = preferredHeight;
    widgetClass->size_allocate = sizeAllocate;
    widgetClass->draw = draw;
    gtk_widget_class_set_accessible_type(widgetClass, viewAccessibleType());
    gtk_widget_class_set_accessible_role(widgetClass, ATK_ROLE_PANEL);
}

// GTK may measure the widget before newViewWidget has set the player, which is why the functions
// above test for null.
static void orvina_notch_view_init(OrvinaNotchView* self) { self->player = nullptr; }

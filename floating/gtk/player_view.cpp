// The floating player's view: a rounded bar with the cover, the title and
// artist and three transport buttons, laid out for the window's current width,
// with hover expansion, keyboard handling, a context menu and accessible names.
#include "floating/gtk/floating_player.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "floating/gtk/action_route.h"

using orvina::floating::PlayerView;

// ---------------------------------------------------------------------------
// OrvinaNotchView: a GtkFixed whose children are placed by the layout table
// for the allocated width, with an accessible that offers the expand and
// collapse action.

extern "C" {
typedef struct {
    GtkFixed parent_instance;
    // Borrowed back pointer: null from the instance init until buildPlayerView sets it, so the
    // layout, drawing and accessible code must cope with null.
    PlayerView* view;
} OrvinaNotchView;
typedef struct {
    GtkFixedClass parent_class;
} OrvinaNotchViewClass;
typedef struct {
    GtkContainerAccessible parent_instance;
} OrvinaNotchViewAccessible;
typedef struct {
    GtkContainerAccessibleClass parent_class;
} OrvinaNotchViewAccessibleClass;
}

static void orvina_notch_view_accessible_action_init(AtkActionIface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvinaNotchViewAccessible, orvina_notch_view_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, orvina_notch_view_accessible_action_init))
G_DEFINE_TYPE(OrvinaNotchView, orvina_notch_view, GTK_TYPE_FIXED)

namespace orvina::floating {
namespace {

// Yields null for a missing widget, which is what an accessible reports once its widget is gone,
// for a widget of another type, and for a view not yet connected.
PlayerView* viewOf(GtkWidget* widget) {
    if (!widget || !G_TYPE_CHECK_INSTANCE_TYPE(widget, orvina_notch_view_get_type())) return nullptr;
    return reinterpret_cast<OrvinaNotchView*>(widget)->view;
}

constexpr const char* kPlayerLabel = "Orvina floating player";
// The order is that of PlayerView's buttons, whose index is also the action code they send. "Play"
// is only the initial label; refreshPlayerView switches it with the playing state.
constexpr const char* kButtonLabels[3] = {"Previous song", "Play", "Next song"};
constexpr const char* kMusicNoteIcon = "audio-x-generic-symbolic";

// Colours of the dark material: the label colours of a dark appearance.
constexpr double kLabelAlpha = 0.85;
// Fills the whole bar, fully opaque, when translucency is unavailable or unwanted (PlayerView's
// solid flag).
constexpr double kSolidGrey = 0.11;
constexpr double kAlbumGrey = 0.2;

// The rules apply below a widget named OrvinaPanel. The high-contrast rule needs its class on that
// same widget, and updatePlayerMaterial puts it on the window. The zero minimum sizes matter to
// placeChild, which never allocates a child less than its CSS minimum.
const char* kStyleSheet = R"css(
#OrvinaPanel { background-color: transparent; }
#OrvinaPanel button {
  padding: 0; margin: 0; min-width: 0; min-height: 0;
  border: none; border-radius: 20px; background: none; box-shadow: none; -gtk-icon-shadow: none;
  outline-style: solid; outline-width: 2px; outline-offset: 1px; outline-color: rgba(255, 255, 255, 0.7);
}
#OrvinaPanel button.orvina-album { border-radius: 8px; }
#OrvinaPanel button image { color: rgba(255, 255, 255, 0.85); -gtk-icon-shadow: none; }
#OrvinaPanel button:disabled image { color: rgba(255, 255, 255, 0.28); }
#OrvinaPanel button.orvina-play image { color: #ff453a; }
#OrvinaPanel button.orvina-play:disabled image { color: rgba(255, 69, 58, 0.35); }
#OrvinaPanel label.orvina-title { font-size: 13px; font-weight: 600; color: rgba(255, 255, 255, 0.85); }
#OrvinaPanel label.orvina-artist { font-size: 11px; font-weight: normal; color: rgba(255, 255, 255, 0.55); }
#OrvinaPanel.orvina-high-contrast label.orvina-artist { color: rgba(255, 255, 255, 0.85); }
)css";

// Only adds the path; the caller fills, strokes or clips it. The radius is limited to half the
// shorter side so that opposite arcs cannot overlap: a 40 by 20 rectangle with radius 14 gets 10,
// while a 36 by 36 one with radius 8 keeps 8.
void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min({radius, width / 2, height / 2});
    // Without a new sub-path cairo would draw a line from the current point to the start of the
    // first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Without a compositor the window cannot be translucent, so its corners are
// cut away with an X shape instead.
void applyWindowShape(PlayerView& view, int width, int height) {
    GtkWidget* window = GTK_WIDGET(view.window);
    if (gdk_screen_is_composited(gtk_widget_get_screen(window))) {
        // A null region removes a shape set earlier, so the cut corners vanish once a compositor
        // is running.
        gtk_widget_shape_combine_region(window, nullptr);
        return;
    }
    // One bit per pixel is enough, since a window shape knows only inside and outside. A new image
    // surface starts out cleared, so everything the fill leaves untouched falls outside the
    // region.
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

void placeChild(GtkWidget* child, const GtkAllocation& parent, const Rect& frame) {
    // Hidden children get no allocation; that is why refreshPlayerView queues a resize after
    // changing visibility.
    if (!gtk_widget_get_visible(child)) return;
    int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0;
    gtk_widget_get_preferred_width(child, &minimumWidth, &naturalWidth);
    gtk_widget_get_preferred_height(child, &minimumHeight, &naturalHeight);
    GtkAllocation allocation;
    // Child allocations are in the coordinates of the parent's GdkWindow, not of the parent
    // widget, so the parent's own origin has to be added.
    allocation.x = parent.x + static_cast<int>(std::lround(frame.x));
    allocation.y = parent.y + static_cast<int>(std::lround(frame.y));
    // The child's minimum wins over the frame, because GTK warns about allocations below it. A
    // frame 30 wide for a child with minimum 36 gives 36, extending past the frame's right edge.
    allocation.width = std::max(static_cast<int>(std::lround(frame.width)), minimumWidth);
    allocation.height = std::max(static_cast<int>(std::lround(frame.height)), minimumHeight);
    gtk_widget_size_allocate(child, &allocation);
}

}  // namespace
}  // namespace orvina::floating

using namespace orvina::floating;

// The minimum of 1 lets the window shrink to any width the animation asks for. The natural width
// follows the placed frame, rounded to whole pixels, or the collapsed width before there is one.
static void notchViewPreferredWidth(GtkWidget* widget, gint* minimum, gint* natural) {
    PlayerView* view = viewOf(widget);
    *minimum = 1;
    *natural = view && view->placed ? static_cast<int>(std::lround(view->frame.width)) : kCollapsedWidth;
}

static void notchViewPreferredHeight(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = static_cast<int>(kHeight);
    *natural = static_cast<int>(kHeight);
}

// Every intermediate width of the animation comes through here, so the play
// button slides and the side controls fade with the width.
static void notchViewSizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
    // Stores the allocation instead of chaining up to GtkFixed, whose own layout would put each
    // child at its gtk_fixed_put position, which is 0, 0 for all of them.
    gtk_widget_set_allocation(widget, allocation);
    PlayerView* view = viewOf(widget);
    if (!view) return;
    // The frames depend on the width alone; the height is fixed by notchViewPreferredHeight.
    ControlFrames frames = controlFrames(allocation->width);
    placeChild(view->albumButton, *allocation, frames.album);
    placeChild(view->titleView, *allocation, frames.title);
    placeChild(view->artistView, *allocation, frames.artist);
    placeChild(view->buttons[0], *allocation, frames.previous);
    placeChild(view->buttons[1], *allocation, frames.play);
    placeChild(view->buttons[2], *allocation, frames.next);
    // The cover and the play button are left out: they stay opaque at every width.
    for (GtkWidget* side : {view->titleView, view->artistView, view->buttons[0], view->buttons[2]}) {
        gtk_widget_set_opacity(side, frames.sideOpacity);
    }
    // The shape is a bitmap of one exact size, so it has to be rebuilt for each allocation.
    applyWindowShape(*view, allocation->width, allocation->height);
}

static gboolean notchViewDraw(GtkWidget* widget, cairo_t* cr) {
    PlayerView* view = viewOf(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    // Painting transparent black with the usual OVER operator would change nothing; SOURCE
    // replaces the pixels, so the corners outside the rounded bar become see-through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    roundedRectangle(cr, 0, 0, width, height, kCornerRadius);
    if (view && view->solid) {
        cairo_set_source_rgb(cr, kSolidGrey, kSolidGrey, kSolidGrey);
    } else {
        cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.82);
    }
    cairo_fill(cr);
    if (view && view->highContrast) {
        // The inset of 0.75 is half the line width of 1.5, so the stroke covers 0 to 1.5 pixels
        // from the edge and none of it is cut off. The radius shrinks by the same amount to stay
        // concentric with the bar.
        roundedRectangle(cr, 0.75, 0.75, width - 1.5, height - 1.5, kCornerRadius - 0.75);
        cairo_set_line_width(cr, 1.5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.65);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // The parent class draws the children, so this has to come after the background, and after the
    // restore so that they start from an unchanged cairo state.
    return GTK_WIDGET_CLASS(orvina_notch_view_parent_class)->draw(widget, cr);
}

static void orvina_notch_view_class_init(OrvinaNotchViewClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_preferred_width = notchViewPreferredWidth;
    widgetClass->get_preferred_height = notchViewPreferredHeight;
    widgetClass->size_allocate = notchViewSizeAllocate;
    widgetClass->draw = notchViewDraw;
    // Makes GTK create the accessible type defined above for this widget, which is how the expand
    // and collapse action reaches assistive technology.
    gtk_widget_class_set_accessible_type(widgetClass, orvina_notch_view_accessible_get_type());
    gtk_widget_class_set_accessible_role(widgetClass, ATK_ROLE_PANEL);
}

static void orvina_notch_view_init(OrvinaNotchView* self) { self->view = nullptr; }

// Toggles the expansion at once, without animation. Index 0 is the only action; other indexes, or
// a widget that is gone, return FALSE.
static gboolean accessibleDoAction(AtkAction* action, gint index) {
    PlayerView* view = viewOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(action)));
    if (!view || index != 0) return FALSE;
    setPlayerExpanded(*view, !view->expanded, false);
    return TRUE;
}
static gint accessibleActionCount(AtkAction*) { return 1; }
// The name is worked out on each call because it changes with the state, so the text describes
// what doAction would do now.
static const gchar* accessibleActionName(AtkAction* action, gint index) {
    PlayerView* view = viewOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(action)));
    if (!view || index != 0) return nullptr;
    return playerAccessibleActionName(*view);
}

static void orvina_notch_view_accessible_action_init(AtkActionIface* iface) {
    iface->do_action = accessibleDoAction;
    iface->get_n_actions = accessibleActionCount;
    iface->get_name = accessibleActionName;
    // Name, localized name and description share one function and so cannot disagree.
    iface->get_localized_name = accessibleActionName;
    iface->get_description = accessibleActionName;
}
static void orvina_notch_view_accessible_class_init(OrvinaNotchViewAccessibleClass*) {}
static void orvina_notch_view_accessible_init(OrvinaNotchViewAccessible*) {}

// ---------------------------------------------------------------------------

namespace orvina::floating {
namespace {

// The window holds the keyboard focus only after a focus request made it
// focusable. Without a window manager X gives the focus to whatever window is
// under the pointer; that is no request of the user's and is ignored.
bool playerHasKeyboardFocus(PlayerView& view) {
    return gtk_window_get_accept_focus(view.window) && gtk_window_is_active(view.window);
}

void setAccessibleName(GtkWidget* widget, const char* name) {
    // The accessible belongs to the widget, so no reference is released here.
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible) atk_object_set_name(accessible, name);
}

void setTooltip(GtkWidget* widget, const std::string& text) {
    // A null text removes the tooltip; this is how an empty artist ends up with none.
    gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
}

// Code 3 opens Orvina; 0, 1 and 2 are the transport codes, carried as tags by the buttons and menu
// items.
void onAlbumClicked(GtkButton*, gpointer) { sendAction(3); }
void onTransportClicked(GtkButton* button, gpointer) {
    // The tag is an integer stored in the pointer itself. Previous is 0, which is stored as null,
    // so an object without a tag could not be told apart from it: every sender connected here
    // needs its tag set.
    sendAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "orvina-tag")));
}
void onOpenItem(GtkMenuItem*, gpointer) { sendAction(3); }
void onSettingsItem(GtkMenuItem*, gpointer) { sendSettingsRequest(); }
void onTransportItem(GtkMenuItem* item, gpointer) {
    sendAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "orvina-tag")));
}

// Keyboard focus on the cover or a transport button expands the window at once.
gboolean onControlFocused(GtkWidget*, GdkEvent*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    // Without this test, focus that arrives merely because the pointer is over the window would
    // expand it too.
    if (playerHasKeyboardFocus(view)) setPlayerExpanded(view, true, false);
    return FALSE;
}

gboolean drawAlbum(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    // The clip keeps both the grey tile and the picture inside the rounded corners until the
    // restore at the end.
    roundedRectangle(cr, 0, 0, width, height, 8);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kAlbumGrey, kAlbumGrey, kAlbumGrey);
    cairo_paint(cr);
    if (view.album) {
        // Scaled proportionally, up or down, to fit the square.
        double pictureWidth = gdk_pixbuf_get_width(view.album);
        double pictureHeight = gdk_pixbuf_get_height(view.album);
        // The smaller ratio makes the whole picture fit, and the rest is split evenly as a margin.
        // A 100 by 50 picture in a 36 by 36 square gets min(0.36, 0.72) = 0.36, so it is drawn 36
        // by 18 and moved down by 9.
        double scale = std::min(width / pictureWidth, height / pictureHeight);
        // Translating before scaling keeps the offset in widget units; the other way round it
        // would be scaled as well.
        cairo_translate(cr, (width - pictureWidth * scale) / 2, (height - pictureHeight * scale) / 2);
        cairo_scale(cr, scale, scale);
        gdk_cairo_set_source_pixbuf(cr, view.album, 0, 0);
        // The filter belongs to the current source pattern, so it can be set only after the pixbuf
        // has become the source.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    } else {
        // On a scaled display the icon is loaded with more pixels and drawn smaller to stay sharp.
        // In a 36 pixel square the size is 24; at scale 2 that is a 48 pixel pixbuf, drawn at half
        // size.
        int scaleFactor = gtk_widget_get_scale_factor(widget);
        // Two thirds of the square, so that the grey tile still frames the symbol.
        int size = static_cast<int>(std::min(width, height) * 2 / 3);
        GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(
            gtk_icon_theme_get_for_screen(gtk_widget_get_screen(widget)), kMusicNoteIcon, size, scaleFactor,
            GTK_ICON_LOOKUP_FORCE_SIZE);
        // If the theme has no such icon, or it fails to load, the plain grey tile remains.
        if (info) {
            GdkRGBA colour = {1, 1, 1, kLabelAlpha};
            GdkPixbuf* icon = gtk_icon_info_load_symbolic(info, &colour, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (icon) {
                double iconWidth = gdk_pixbuf_get_width(icon) / static_cast<double>(scaleFactor);
                double iconHeight = gdk_pixbuf_get_height(icon) / static_cast<double>(scaleFactor);
                cairo_translate(cr, (width - iconWidth) / 2, (height - iconHeight) / 2);
                cairo_scale(cr, 1.0 / scaleFactor, 1.0 / scaleFactor);
                gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
                cairo_paint(cr);
                g_object_unref(icon);
            }
            g_object_unref(info);
        }
    }
    cairo_restore(cr);
    return FALSE;
}

// Builds a flat button whose keyboard focus can expand the player. The signal holds the address of
// the view, so the view must not move while the button lives.
GtkWidget* makeButton(PlayerView& view, const char* styleClass) {
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // A mouse click leaves the keyboard focus where it was; only keyboard navigation moves it.
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), styleClass);
    g_signal_connect(button, "focus-in-event", G_CALLBACK(onControlFocused), &view);
    return button;
}

GtkWidget* makeLabel(const char* styleClass) {
    GtkWidget* label = gtk_label_new("");
    // Ellipsizing also keeps the label's minimum width small, so placeChild can hold a long title
    // to its frame instead of widening it.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    return label;
}

void onMenuShown(GtkWidget*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    // Moving the pointer into the menu leaves the player. The flag stops a collapse timer started
    // later, and the cancel below stops one already running.
    view.menuOpen = true;
    cancelPlayerCollapse(view);
}

void onMenuHidden(GtkWidget*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    if (!view.menuOpen) return;
    // Must be cleared before the timer fires, since collapseTimerFired gives up while the flag is
    // set and does not try again by itself.
    view.menuOpen = false;
    schedulePlayerCollapse(view);
}

// Builds the menu once. The positions in the table are also the indexes into menuItems, separators
// included, and refreshPlayerView relies on them: 2, 3 and 4 are the transport items and 3 is the
// one relabelled Play or Pause. Moving a row means changing those indexes too.
void buildMenu(PlayerView& view) {
    view.playerMenu = gtk_menu_new();
    setAccessibleName(view.playerMenu, "Orvina");
    struct Item {
        const char* title;
        int tag;  // -1: the open item, -2: separator, -3: the settings item
    };
    // The settings are reached from the player itself, where a listener who
    // wants it elsewhere or gone looks first.
    const Item items[7] = {{"Open Orvina", -1}, {nullptr, -2},   {"Previous song", 0},
                           {"Play", 1},         {"Next song", 2}, {nullptr, -2},
                           {"Floating player settings\u2026", -3}};
    for (int index = 0; index < 7; ++index) {
        GtkWidget* item;
        if (items[index].tag == -2) {
            item = gtk_separator_menu_item_new();
        } else {
            item = gtk_menu_item_new_with_label(items[index].title);
            if (items[index].tag == -1) {
                g_signal_connect(item, "activate", G_CALLBACK(onOpenItem), nullptr);
            } else if (items[index].tag == -3) {
                g_signal_connect(item, "activate", G_CALLBACK(onSettingsItem), nullptr);
            } else {
                // The tags 0 to 2 equal the transport buttons' tags, so a menu item and its button
                // send the same code.
                g_object_set_data(G_OBJECT(item), "orvina-tag", GINT_TO_POINTER(items[index].tag));
                g_signal_connect(item, "activate", G_CALLBACK(onTransportItem), nullptr);
            }
        }
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(view.playerMenu), item);
        view.menuItems[index] = item;
    }
    gtk_menu_attach_to_widget(GTK_MENU(view.playerMenu), GTK_WIDGET(view.window), nullptr);
    g_signal_connect(view.playerMenu, "show", G_CALLBACK(onMenuShown), &view);
    g_signal_connect(view.playerMenu, "hide", G_CALLBACK(onMenuHidden), &view);
}

void popUpMenu(PlayerView& view, const GdkEvent* event) {
    // A null event, as the keyboard path passes, makes GTK use the event it is currently handling.
    gtk_menu_popup_at_pointer(GTK_MENU(view.playerMenu), event);
}

// The pointer's position relative to the player's window, if it is on the window's screen.
bool pointerInPlayer(PlayerView& view, double& x, double& y) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view.window));
    // There is no GdkWindow until the window is realized. On this and the next failure x and y are
    // left as the caller set them.
    if (!window) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    // True means that a position was read, not that it lies inside: the coordinates may be
    // negative or beyond the window's size, and testing them is left to the caller.
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    return true;
}

void onPointerMoved(PlayerView& view) {
    // Comes before the early returns, so a pending collapse is dropped even when the pointer rests
    // on the compact play button.
    cancelPlayerCollapse(view);
    double x = 0, y = 0;
    if (!pointerInPlayer(view, x, y)) return;
    int width = gtk_widget_get_allocated_width(view.content);
    // Hovering over the compact play button leaves the window collapsed, so
    // that it can be pressed where it is.
    if (!view.expanded && controlFrames(width).play.contains(x, y)) return;
    // Does nothing if the player is already expanded, so calling this for every motion event costs
    // little.
    setPlayerExpanded(view, true, true);
}

// Motion is watched as well as entry because the pointer can enter over the play button, which
// does not expand, and slide off it later.
gboolean onMotion(GtkWidget*, GdkEventMotion*, gpointer data) {
    onPointerMoved(*static_cast<PlayerView*>(data));
    return FALSE;
}

gboolean onEnter(GtkWidget*, GdkEventCrossing*, gpointer data) {
    onPointerMoved(*static_cast<PlayerView*>(data));
    return FALSE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    // Moving onto a child's input window is no exit from the player.
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    // Leaving only starts the delay; collapseTimerFired looks again at the menu, the focus and the
    // pointer before it collapses anything.
    schedulePlayerCollapse(*static_cast<PlayerView*>(data));
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    // Only the focus request makes the window focusable; clicks never do.
    gtk_window_set_accept_focus(view.window, FALSE);
    // With the window no longer focusable, playerHasKeyboardFocus is false, so the focus cannot
    // hold up this collapse.
    schedulePlayerCollapse(view);
    return FALSE;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    // A double click also delivers separate double-press events; accepting only plain presses
    // keeps those from opening the menu again. Other buttons pass through to the controls.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
        popUpMenu(*static_cast<PlayerView*>(data), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    return FALSE;
}

gboolean onPopupMenuKey(GtkWidget*, gpointer data) {
    popUpMenu(*static_cast<PlayerView*>(data), nullptr);
    return TRUE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    if (!playerHasKeyboardFocus(view)) return FALSE;
    // Drops state such as Caps Lock and Num Lock, so Space still counts as unmodified while they
    // are on. Ctrl or Shift with Space is left to GTK.
    GdkModifierType modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_Escape) {
        cancelPlayerOperation(view);
        return TRUE;
    }
    // Space is the play button's key: it presses play wherever the focus is.
    if (event->keyval == GDK_KEY_space && modifiers == 0) {
        // The key is consumed even when play is insensitive; otherwise GTK would let Space press
        // whichever button has the focus.
        if (gtk_widget_is_sensitive(view.buttons[1])) gtk_button_clicked(GTK_BUTTON(view.buttons[1]));
        return TRUE;
    }
    return FALSE;
}

gboolean collapseTimerFired(gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten on every path; a
    // later cancelPlayerCollapse would otherwise try to remove a source that is gone.
    view.collapseTimer = 0;
    // Giving up does not start the timer again. The next collapse needs a new call of
    // schedulePlayerCollapse, such as the one made when the menu hides or the focus leaves.
    if (view.menuOpen || playerHasKeyboardFocus(view)) return G_SOURCE_REMOVE;
    // A pointer that left by less than a few pixels keeps the window open.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view.window));
    double x = 0, y = 0;
    if (window && pointerInPlayer(view, x, y)) {
        Rect bounds{0, 0, static_cast<double>(gdk_window_get_width(window)),
                    static_cast<double>(gdk_window_get_height(window))};
        // The window rectangle is widened by the slack before the test, so it accepts slightly
        // negative coordinates as well as ones just past the far edges.
        if (grown(bounds, kHoverSlack).contains(x, y)) return G_SOURCE_REMOVE;
    }
    setPlayerExpanded(view, false, true);
    return G_SOURCE_REMOVE;
}

void onThemeChanged(GObject*, GParamSpec*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    updatePlayerMaterial(view);
}

}  // namespace

// Reads the setting on every call, so a change applies from the next expansion or collapse.
bool reduceMotion() {
    gboolean animations = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

// Names what the action would do next, not the present state.
const char* playerAccessibleActionName(const PlayerView& view) {
    return view.expanded ? "Collapse player controls" : "Expand player controls";
}

// Creates the widgets and connects the signals; view.window must already exist. The address of the
// view goes to the handlers, so the view must stay where it is. Labels, icons and the visibility
// for the expanded state are filled in only when refreshPlayerView runs.
void buildPlayerView(PlayerView& view) {
    GtkWidget* window = GTK_WIDGET(view.window);
    static GtkCssProvider* provider = nullptr;
    // The provider applies to the whole screen, so it is added once per process, however many
    // views are built.
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kStyleSheet, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    view.content = GTK_WIDGET(g_object_new(orvina_notch_view_get_type(), nullptr));
    // Set before the widget joins the window, because measuring, layout and drawing all find the
    // view through this pointer.
    reinterpret_cast<OrvinaNotchView*>(view.content)->view = &view;
    gtk_container_add(GTK_CONTAINER(window), view.content);

    view.albumButton = makeButton(view, "orvina-album");
    view.albumArt = gtk_drawing_area_new();
    // This request is also the cover's minimum size, below which placeChild will not go.
    gtk_widget_set_size_request(view.albumArt, 36, 36);
    g_signal_connect(view.albumArt, "draw", G_CALLBACK(drawAlbum), &view);
    gtk_container_add(GTK_CONTAINER(view.albumButton), view.albumArt);
    gtk_widget_set_tooltip_text(view.albumButton, "Open Orvina");
    setAccessibleName(view.albumButton, "Open Orvina");
    g_signal_connect(view.albumButton, "clicked", G_CALLBACK(onAlbumClicked), nullptr);

    view.titleView = makeLabel("orvina-title");
    view.artistView = makeLabel("orvina-artist");

    const char* styleClasses[3] = {"orvina-previous", "orvina-play", "orvina-next"};
    for (int index = 0; index < 3; ++index) {
        GtkWidget* button = makeButton(view, styleClasses[index]);
        view.buttonImages[index] = gtk_image_new();
        // Play is drawn larger than its neighbours; refreshPlayerView repeats these sizes, so the
        // two places have to change together.
        gtk_image_set_pixel_size(GTK_IMAGE(view.buttonImages[index]), index == 1 ? 30 : 14);
        gtk_container_add(GTK_CONTAINER(button), view.buttonImages[index]);
        g_object_set_data(G_OBJECT(button), "orvina-tag", GINT_TO_POINTER(index));
        g_signal_connect(button, "clicked", G_CALLBACK(onTransportClicked), nullptr);
        gtk_widget_set_tooltip_text(button, kButtonLabels[index]);
        setAccessibleName(button, kButtonLabels[index]);
        view.buttons[index] = button;
    }

    for (GtkWidget* child : {view.albumButton, view.titleView, view.artistView, view.buttons[0], view.buttons[1],
                             view.buttons[2]}) {
        // The position is of no account, as notchViewSizeAllocate places every child itself.
        gtk_fixed_put(GTK_FIXED(view.content), child, 0, 0);
        gtk_widget_show_all(child);
    }
    gtk_widget_show(view.content);

    // Tab goes album, previous, play, next and round again.
    GList* chain = nullptr;
    for (GtkWidget* child : {view.albumButton, view.buttons[0], view.buttons[1], view.buttons[2]}) {
        // The labels are not part of the chain because they take no keyboard focus.
        chain = g_list_append(chain, child);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(view.content), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);

    buildMenu(view);

    // GDK delivers only the event types a window has asked for; without these masks the handlers
    // below could miss theirs.
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(onMotion), &view);
    g_signal_connect(window, "enter-notify-event", G_CALLBACK(onEnter), &view);
    g_signal_connect(window, "leave-notify-event", G_CALLBACK(onLeave), &view);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocusOut), &view);
    g_signal_connect(window, "button-press-event", G_CALLBACK(onButtonPress), &view);
    g_signal_connect(window, "popup-menu", G_CALLBACK(onPopupMenuKey), &view);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), &view);
    g_signal_connect(gtk_settings_get_for_screen(gtk_widget_get_screen(window)), "notify::gtk-theme-name",
                     G_CALLBACK(onThemeChanged), &view);

    view.edge = "top";
    setAccessibleName(view.content, kPlayerLabel);
    setAccessibleName(window, kPlayerLabel);
    // Comes after the content exists, since it queues a resize on it.
    updatePlayerMaterial(view);
}

// Brings every widget in line with the view's fields. It can be repeated at any time, and has to
// be called after a change to the song, the playing state or the expansion.
void refreshPlayerView(PlayerView& view) {
    std::string titleText = view.selected ? view.title : "Ready to listen";
    std::string artistText = view.selected ? view.artist : "Choose a song in Orvina";

    // Covers a selected song whose title is empty; with nothing selected the text is never empty.
    std::string shownTitle = titleText.empty() ? "Untitled song" : titleText;
    gtk_label_set_text(GTK_LABEL(view.titleView), shownTitle.c_str());
    setTooltip(view.titleView, shownTitle);
    gtk_label_set_text(GTK_LABEL(view.artistView), artistText.c_str());
    setTooltip(view.artistView, artistText);

    // The cover is painted from view.album by drawAlbum, so a new picture shows only after a
    // redraw.
    gtk_widget_queue_draw(view.albumArt);
    // The tooltip names the song as received, never "Untitled song".
    std::string albumTooltip =
        view.selected ? titleText + " \u00B7 " + artistText + "\nOpen Orvina" : "Open Orvina to choose a song";
    gtk_widget_set_tooltip_text(view.albumButton, albumTooltip.c_str());

    const char* icons[3] = {"media-skip-backward-symbolic",
                            view.playing ? "media-playback-pause-symbolic" : "media-playback-start-symbolic",
                            "media-skip-forward-symbolic"};
    for (int index = 0; index < 3; ++index) {
        gtk_image_set_from_icon_name(GTK_IMAGE(view.buttonImages[index]), icons[index], GTK_ICON_SIZE_BUTTON);
        // A pixel size overrides the named icon size given on the line before.
        gtk_image_set_pixel_size(GTK_IMAGE(view.buttonImages[index]), index == 1 ? 30 : 14);
        gtk_widget_set_sensitive(view.buttons[index], view.selected);
        // Play is the one transport button that stays visible when collapsed.
        gtk_widget_set_visible(view.buttons[index], view.expanded || index == 1);
    }

    const char* playLabel = view.playing ? "Pause" : "Play";
    gtk_widget_set_tooltip_text(view.buttons[1], playLabel);
    setAccessibleName(view.buttons[1], playLabel);
    gtk_menu_item_set_label(GTK_MENU_ITEM(view.menuItems[3]), playLabel);
    for (int index : {2, 3, 4}) gtk_widget_set_sensitive(view.menuItems[index], view.selected);

    gtk_widget_set_visible(view.titleView, view.expanded);
    gtk_widget_set_visible(view.artistView, view.expanded);

    // Children that have just become visible were skipped by earlier layouts and need a frame now.
    gtk_widget_queue_resize(view.content);
}

void updatePlayerMaterial(PlayerView& view) {
    GtkWidget* window = GTK_WIDGET(view.window);
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_for_screen(gtk_widget_get_screen(window)), "gtk-theme-name", &theme, nullptr);
    // GTK_THEME overrides the setting without changing it.
    const char* overridden = g_getenv("GTK_THEME");
    // Searches for a part of the name, so variants such as "HighContrastInverse" match too, and a
    // null name counts as no match.
    auto isHighContrast = [](const char* name) { return name && std::strstr(name, "HighContrast"); };
    view.highContrast = isHighContrast(theme) || isHighContrast(overridden);
    // The theme name is a copy owned by this function, and it is needed until the test above is
    // done.
    g_free(theme);
    view.solid = view.highContrast || !gdk_screen_is_composited(gtk_widget_get_screen(window));

    GtkStyleContext* style = gtk_widget_get_style_context(window);
    if (view.highContrast) {
        gtk_style_context_add_class(style, "orvina-high-contrast");
    } else {
        gtk_style_context_remove_class(style, "orvina-high-contrast");
    }
    // A resize as well as a redraw, because the window shape, which depends on compositing, is
    // applied only during allocation.
    gtk_widget_queue_resize(view.content);
    gtk_widget_queue_draw(window);
}

void setPlayerExpanded(PlayerView& view, bool expanded, bool animated) {
    // Also keeps a repeated request from restarting the animation or announcing a change that did
    // not happen.
    if (expanded == view.expanded) return;
    // Set first, because refreshPlayerView decides from this flag which controls are visible.
    view.expanded = expanded;
    if (!expanded) {
        gtk_window_set_focus(view.window, nullptr);  // the focus leaves the buttons
    } else {
        refreshPlayerView(view);  // labels and side buttons appear before the window grows
    }
    updatePlayerPosition(view, animated);
    // An animated collapse is not refreshed here: hiding the side controls now would cut short
    // their fade, which follows the shrinking width.
    if (!animated || reduceMotion()) refreshPlayerView(view);
    AtkObject* accessible = gtk_widget_get_accessible(view.content);
    // Tells assistive technology to read the accessible again, as its action name has just
    // changed.
    if (accessible) g_signal_emit_by_name(accessible, "visible-data-changed");
}

void cancelPlayerCollapse(PlayerView& view) {
    // Zero stands for no timer; GLib rejects it as a source id.
    if (view.collapseTimer) g_source_remove(view.collapseTimer);
    view.collapseTimer = 0;
}

void schedulePlayerCollapse(PlayerView& view) {
    // Restarts the delay, so at most one timer runs: of two calls 100 ms apart only the second
    // fires, a full delay after it was made.
    cancelPlayerCollapse(view);
    view.collapseTimer = g_timeout_add(kCollapseDelayMilliseconds, collapseTimerFired, &view);
}

// Gives up the keyboard, collapses without animation and hands the focus back to the window it
// came from, if one is remembered.
void cancelPlayerOperation(PlayerView& view) {
    gtk_window_set_focus(view.window, nullptr);
    gtk_window_set_accept_focus(view.window, FALSE);
    setPlayerExpanded(view, false, false);
    // The field is registered as a weak pointer, so GObject sets it to null if that window is
    // destroyed first.
    if (view.returnWindow) {
        // A hidden window is left hidden, as presenting it would show it.
        if (gtk_widget_get_visible(GTK_WIDGET(view.returnWindow))) gtk_window_present(view.returnWindow);
        // The registration must go while the field still holds the object; afterwards the
        // destruction of that window no longer writes to this field.
        g_object_remove_weak_pointer(G_OBJECT(view.returnWindow), reinterpret_cast<gpointer*>(&view.returnWindow));
        view.returnWindow = nullptr;
    }
}

}  // namespace orvina::floating

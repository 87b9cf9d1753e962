// The view brought in line with the player's fields: the texts and their
// tooltips, the cover (or the music-note symbol), the transport icons, what
// is enabled and shown, the menu's play item, and the material (solid
// without a compositor or under a high-contrast theme, with a light border
// under the latter).
#include <algorithm>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

constexpr const char* kMusicNoteIcon = "audio-x-generic-symbolic";
// Colours of the dark material: the label colours of a dark appearance.
constexpr double kLabelAlpha = 0.85;
// Fills the tile behind the symbol, and the bands left beside a cover that is not square.
constexpr double kAlbumGrey = 0.2;

// An empty text, such as a missing artist, becomes null, which removes the tooltip instead of
// showing an empty one.
void setTooltip(GtkWidget* widget, const std::string& text) {
    gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
}

void onThemeChanged(GObject*, GParamSpec*, gpointer data) { updateMaterial(*static_cast<FloatingPlayer*>(data)); }

}  // namespace

// Paints inside a clip with the same radius of 8 that the style sheet gives the cover button, so
// the picture's corners and the button's outline agree. The save and restore keep the clip and the
// scaling from reaching later drawing.
gboolean drawAlbum(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    roundedRectangle(cr, 0, 0, width, height, 8);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kAlbumGrey, kAlbumGrey, kAlbumGrey);
    cairo_paint(cr);
    if (player.album) {
        // Scaled proportionally, up or down, to fit the square.
        double pictureWidth = gdk_pixbuf_get_width(player.album);
        double pictureHeight = gdk_pixbuf_get_height(player.album);
        // The smaller ratio wins, so the whole cover is seen. A 600 by 300 picture in the 36 by 36
        // square gets min(0.06, 0.12) = 0.06 and is drawn 36 by 18, moved down by 9.
        double scale = std::min(width / pictureWidth, height / pictureHeight);
        // Moved before scaling, so that the offset counts in widget units and not in picture
        // pixels.
        cairo_translate(cr, (width - pictureWidth * scale) / 2, (height - pictureHeight * scale) / 2);
        cairo_scale(cr, scale, scale);
        gdk_cairo_set_source_pixbuf(cr, player.album, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
    } else {
        // The symbol is loaded in device pixels and scaled back down, to stay sharp on dense
        // screens. For a 36 square at factor 2, size is 24, the icon is loaded at 48 pixels and
        // drawn at half scale, 6 in from each side.
        int scaleFactor = gtk_widget_get_scale_factor(widget);
        // Two thirds of the square, so that the grey tile still frames the symbol.
        int size = static_cast<int>(std::min(width, height) * 2 / 3);
        GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(
            gtk_icon_theme_get_for_screen(gtk_widget_get_screen(widget)), kMusicNoteIcon, size, scaleFactor,
            GTK_ICON_LOOKUP_FORCE_SIZE);
        // A theme without the symbol leaves the plain grey tile.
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

// Rewrites every text, icon and state from the fields, whatever changed, so it can be called
// repeatedly. setExpanded calls it before growing, to bring the side controls in; for a shrink it
// calls it only when there is no animation.
void refresh(FloatingPlayer& player) {
    std::string titleText = player.selected ? player.title : "Ready to listen";
    std::string artistText = player.selected ? player.artist : "Choose a song in Orvina";

    std::string shownTitle = titleText.empty() ? "Untitled song" : titleText;
    gtk_label_set_text(GTK_LABEL(player.titleView), shownTitle.c_str());
    setTooltip(player.titleView, shownTitle);
    gtk_label_set_text(GTK_LABEL(player.artistView), artistText.c_str());
    setTooltip(player.artistView, artistText);

    gtk_widget_queue_draw(player.albumArt);
    // The tooltip names the song as received, never "Untitled song".
    std::string albumTooltip =
        player.selected ? titleText + " \u00B7 " + artistText + "\nOpen Orvina" : "Open Orvina to choose a song";
    gtk_widget_set_tooltip_text(player.albumButton, albumTooltip.c_str());

    const char* icons[3] = {"media-skip-backward-symbolic",
                            player.playing ? "media-playback-pause-symbolic" : "media-playback-start-symbolic",
                            "media-skip-forward-symbolic"};
    for (int index = 0; index < 3; ++index) {
        gtk_image_set_from_icon_name(GTK_IMAGE(player.buttonImages[index]), icons[index], GTK_ICON_SIZE_BUTTON);
        // The pixel size takes precedence over GTK_ICON_SIZE_BUTTON in the line before.
        gtk_image_set_pixel_size(GTK_IMAGE(player.buttonImages[index]), index == 1 ? 30 : 14);
        // Space obeys this too: onKeyPress presses play only while the button is sensitive.
        gtk_widget_set_sensitive(player.buttons[index], player.selected);
        // Play is the one transport button that stays visible when collapsed. placeChild skips
        // hidden children.
        gtk_widget_set_visible(player.buttons[index], player.expanded || index == 1);
    }

    const char* playLabel = player.playing ? "Pause" : "Play";
    gtk_widget_set_tooltip_text(player.buttons[1], playLabel);
    setAccessibleName(player.buttons[1], playLabel);
    gtk_menu_item_set_label(GTK_MENU_ITEM(player.menuItems[3]), playLabel);
    // Previous, play, next and stop need a song; opening Orvina and the settings stay available
    // without one.
    for (int index : {2, 3, 4, 5}) gtk_widget_set_sensitive(player.menuItems[index], player.selected);

    gtk_widget_set_visible(player.titleView, player.expanded);
    gtk_widget_set_visible(player.artistView, player.expanded);

    // Showing a child may leave the window's width as it is, so a new layout is asked for to place
    // it.
    gtk_widget_queue_resize(player.content);
}

// Works out highContrast and solid, which draw reads, and sets the style class that brightens the
// artist label.
void updateMaterial(FloatingPlayer& player) {
    GtkWidget* window = GTK_WIDGET(player.window);
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_for_screen(gtk_widget_get_screen(window)), "gtk-theme-name", &theme, nullptr);
    // GTK_THEME overrides the setting without changing it.
    const char* overridden = g_getenv("GTK_THEME");
    // Matches any name containing the word, so HighContrastInverse counts as well. A null name, as
    // when GTK_THEME is not set, does not.
    auto isHighContrast = [](const char* name) { return name && std::strstr(name, "HighContrast"); };
    player.highContrast = isHighContrast(theme) || isHighContrast(overridden);
    // g_object_get handed over a copy of the name, which is ours to free once both names are
    // checked.
    g_free(theme);
    player.solid = player.highContrast || !gdk_screen_is_composited(gtk_widget_get_screen(window));

    GtkStyleContext* style = gtk_widget_get_style_context(window);
    if (player.highContrast) {
        gtk_style_context_add_class(style, "orvina-high-contrast");
    } else {
        gtk_style_context_remove_class(style, "orvina-high-contrast");
    }
    // The new layout also runs applyWindowShape again, so the window's outline follows the
    // compositor state.
    gtk_widget_queue_resize(player.content);
    gtk_widget_queue_draw(window);
}

// The handler receives player itself, and updateMaterial then reads the theme name afresh.
void watchTheme(FloatingPlayer& player) {
    GtkWidget* window = GTK_WIDGET(player.window);
    g_signal_connect(gtk_settings_get_for_screen(gtk_widget_get_screen(window)), "notify::gtk-theme-name",
                     G_CALLBACK(onThemeChanged), &player);
}

}  // namespace orvina::floating

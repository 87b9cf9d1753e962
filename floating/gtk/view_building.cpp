// Builds the view once, with the window: the style sheet, the cover button,
// the title and artist labels, the three transport buttons in their keyboard
// order, the menu, and the input and theme each follows.
#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

// Read out for both the window and the content widget, which get it as their accessible name at
// the end of buildView.
constexpr const char* kPlayerLabel = "Orvina floating player";
// The index is also the action code stored in the button's tag. "Play" is just the starting text:
// refresh swaps the tooltip and accessible name of button 1 between Play and Pause.
constexpr const char* kButtonLabels[3] = {"Previous song", "Play", "Next song"};

// Each rule starts from the widget name because the provider is installed for the whole screen,
// where a bare "button" rule would restyle other windows of the process too. The zero padding and
// minimum sizes matter to the layout: placeChild never allocates less than a child's minimum, so
// theme padding would push buttons past their frames.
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

GtkWidget* makeButton(const char* styleClass) {
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // A click leaves the keyboard focus where it was, so onControlFocused does not take a mouse
    // press for keyboard use.
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), styleClass);
    return button;
}

// Ellipsizing does more than shorten the text: it keeps the label's minimum width small. Without
// it a long title would ask for its full width and placeChild would let it run over the buttons.
GtkWidget* makeLabel(const char* styleClass) {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    return label;
}

}  // namespace

void buildView(FloatingPlayer& player) {
    GtkWidget* window = GTK_WIDGET(player.window);
    // Shared by the whole process, so calling buildView again does not install the same sheet
    // twice.
    static GtkCssProvider* provider = nullptr;
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kStyleSheet, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    // The widget keeps a plain pointer to player, as do the signal handlers below, so player must
    // stay at the same address for as long as the widgets can call back.
    player.content = newViewWidget(player);
    gtk_container_add(GTK_CONTAINER(window), player.content);

    player.albumButton = makeButton("orvina-album");
    player.albumArt = gtk_drawing_area_new();
    gtk_widget_set_size_request(player.albumArt, 36, 36);
    g_signal_connect(player.albumArt, "draw", G_CALLBACK(drawAlbum), &player);
    gtk_container_add(GTK_CONTAINER(player.albumButton), player.albumArt);
    gtk_widget_set_tooltip_text(player.albumButton, "Open Orvina");
    setAccessibleName(player.albumButton, "Open Orvina");

    player.titleView = makeLabel("orvina-title");
    player.artistView = makeLabel("orvina-artist");

    const char* styleClasses[3] = {"orvina-previous", "orvina-play", "orvina-next"};
    for (int index = 0; index < 3; ++index) {
        GtkWidget* button = makeButton(styleClasses[index]);
        player.buttonImages[index] = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(player.buttonImages[index]), index == 1 ? 30 : 14);
        gtk_container_add(GTK_CONTAINER(button), player.buttonImages[index]);
        // Read back by onTransportClicked as the action code. Index 0 becomes a null pointer,
        // which GObject treats as no data, and reading it gives 0 again.
        g_object_set_data(G_OBJECT(button), "orvina-tag", GINT_TO_POINTER(index));
        gtk_widget_set_tooltip_text(button, kButtonLabels[index]);
        setAccessibleName(button, kButtonLabels[index]);
        player.buttons[index] = button;
    }
    // Needs albumButton and all three buttons to be set already.
    connectControls(player);

    // The position 0, 0 is a placeholder, as sizeAllocate places the children from the layout
    // table. Everything is shown here; refresh later hides the labels and side buttons of a
    // collapsed player.
    for (GtkWidget* child : {player.albumButton, player.titleView, player.artistView, player.buttons[0],
                             player.buttons[1], player.buttons[2]}) {
        gtk_fixed_put(GTK_FIXED(player.content), child, 0, 0);
        gtk_widget_show_all(child);
    }
    gtk_widget_show(player.content);

    // Tab goes album, previous, play, next and round again.
    GList* chain = nullptr;
    for (GtkWidget* child : {player.albumButton, player.buttons[0], player.buttons[1], player.buttons[2]}) {
        // The labels are left out because they take no focus. GTK copies the list, so it can be
        // freed right after.
        chain = g_list_append(chain, child);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(player.content), chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(chain);

    // The menu has to exist before the first refresh, which writes to its items, and before a
    // right click can ask for it.
    buildMenu(player);
    connectInput(player);
    watchTheme(player);

    player.edge = "top";
    setAccessibleName(player.content, kPlayerLabel);
    setAccessibleName(window, kPlayerLabel);
    // Sets the first material by hand, since watchTheme reports only later changes.
    updateMaterial(player);
}

}  // namespace orvina::floating

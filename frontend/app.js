// The page's entry: reads the stored state, wires every module's controls in
// the loading order, then starts the page. This is the only module with
// effects at load; the others act only when called.
import { drawIcons } from "./js/icons.js";
import { loadState, start } from "./js/start.js";
import { wirePlayback } from "./js/playback.js";
import { wireLibrary } from "./js/library-view.js";
import { wireCatalogue } from "./js/catalogue.js";
import { wireContinuation } from "./js/continuation.js";
import { wireDialogs } from "./js/dialogs.js";
import { wireKeys, labelShortcuts } from "./js/keys.js";
import { wireFloating, showFloatingSettings } from "./js/floating.js";
import { registerMediaSession } from "./js/media-session.js";
import { buildPalettePicker, wireAppearance } from "./js/appearance.js";

drawIcons();
loadState();
buildPalettePicker();
wirePlayback();
wireLibrary();
wireCatalogue();
wireContinuation();
wireDialogs();
wireKeys();
wireFloating();
wireAppearance();
showFloatingSettings();
labelShortcuts();
registerMediaSession();
start();

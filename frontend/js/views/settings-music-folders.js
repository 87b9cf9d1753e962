// The "Music folders" section of the settings dialog: the folders Orvina
// keeps in sync (the desktop's music folder offered first), each with what
// Orvina does with it and a Remove button; adding one, looking at them all
// again now, and whether a song goes when its file is deleted.
import { byId, element } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { state } from "../model/state.js";
import {
  addMusicFolder, loadMusicFolders, removeMusicFolder, rescanMusicFolders, setRemoveDeleted,
} from "../model/music-folders.js";

const stateTexts = {
  waiting: "Waiting for the first look",
  watching: "Watched for changes",
  rescan: "Cannot be watched: looked at when Orvina starts and when you ask",
  missing: "Not found: its songs stay in your library",
};

function note(text) {
  byId("music-folders-note").textContent = text;
}

function folderName(path) {
  const parts = path.split("/").filter(Boolean);
  return parts.length ? parts[parts.length - 1] : path;
}

export function renderMusicFolders() {
  const { folders, removeDeleted, suggested } = state.musicFolders;
  const items = folders.map((folder) => {
    const item = element("li", "music-folder");
    item.dataset.state = folder.state;
    const text = element("div", "music-folder-text");
    text.append(element("strong", "", folder.path), element("small", "", stateTexts[folder.state]));
    const remove = element("button", "quiet", "Remove");
    remove.type = "button";
    remove.setAttribute("aria-label", `Stop following ${folder.path}`);
    remove.addEventListener("click", () => act(() => removeMusicFolder(folder.path), "Orvina could not remove this folder."));
    item.append(text, remove);
    return item;
  });
  byId("music-folder-list").replaceChildren(...items);
  byId("music-folder-list").hidden = items.length === 0;
  const offer = byId("add-suggested-folder");
  const offered = suggested && !folders.some((folder) => folder.path === suggested);
  offer.hidden = !offered;
  if (offered) {
    offer.textContent = `Add “${folderName(suggested)}”`;
    offer.title = suggested;
  }
  byId("remove-deleted-songs").checked = removeDeleted;
  byId("rescan-music-folders").disabled = folders.length === 0;
}

async function act(action, failure) {
  try {
    note("");
    await action();
  } catch (error) {
    const reason = error?.message ?? String(error);
    note(reason ? `${failure} ${reason[0].toUpperCase()}${reason.slice(1)}.` : failure);
  }
}

export function wireMusicFolderSettings() {
  byId("add-suggested-folder").addEventListener("click", () =>
    act(() => addMusicFolder(state.musicFolders.suggested), "Orvina could not add this folder."));
  byId("add-music-folder").addEventListener("click", () =>
    act(() => addMusicFolder(""), "Orvina could not add this folder."));
  byId("rescan-music-folders").addEventListener("click", () =>
    act(async () => {
      const result = await rescanMusicFolders();
      if (!result || !(result.added || result.duplicate || result.failed)) status("Your music folders hold nothing new.");
    }, "Orvina could not look at the folders."));
  byId("remove-deleted-songs").addEventListener("change", (event) =>
    act(() => setRemoveDeleted(event.target.checked), "Orvina could not save this setting."));
  // Read when the settings open, so that a folder's state is up to date there.
  byId("appearance").addEventListener("click", () => loadMusicFolders().catch(() => {}));
  renderMusicFolders();
}

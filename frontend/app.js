const desktop = window.orvina && window.orvina.Desktop;
if (desktop) {
  desktop.Library().then((tracks) => {
    document.getElementById("library-count").textContent = `${tracks.length} songs`;
  });
}

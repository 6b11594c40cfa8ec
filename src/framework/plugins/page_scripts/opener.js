// The opener plugin's page API. Links that would open a new browsing context (target
// "_blank", or a click with Ctrl or Shift) open in the user's browser instead, unless the
// shell's handler already took the click.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:opener|${command}`, args);

  aerie.opener = Object.freeze({
    openUrl: (url, openWith) => invoke("open_url", { url: String(url), with: openWith }),
    revealItemInDir: (path) =>
      invoke("reveal_item_in_dir", { paths: Array.isArray(path) ? path : [path] }),
  });

  const protocols = ["http:", "https:", "mailto:", "tel:"];
  // On the window, so that handlers on the document (the shell's) see the click first.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (_) {
      return;
    }
    if (!protocols.includes(url.protocol)) return;
    event.preventDefault();
    aerie.opener.openUrl(url.href).catch(() => {});
  });
})();

// The shell plugin's page API. Links with target "_blank" to web, mail and telephone
// addresses open with the user's default handler.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:shell|${command}`, args);
  aerie.shell = Object.freeze({
    open: (path, openWith) => invoke("open", { path: String(path), with: openWith }),
  });

  const prefixes = ["http://", "https://", "mailto:", "tel:"];
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented) return;
    const link = event.target instanceof Element ? event.target.closest("a") : null;
    if (!link || link.target !== "_blank" || !link.href) return;
    if (!prefixes.some((prefix) => link.href.startsWith(prefix))) return;
    event.preventDefault();
    aerie.shell.open(link.href).catch(() => {});
  });
})();

// The dialog plugin's page API; the page's alert and confirm go through native dialogs.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:dialog|${command}`, args);
  const text = (message) => (message === undefined ? "" : String(message));
  const messageArgs = (message, options = {}) => ({
    message: text(message), title: options.title, kind: options.kind,
    okLabel: options.okLabel, cancelLabel: options.cancelLabel,
  });

  aerie.dialog = Object.freeze({
    open: (options = {}) => invoke("open", { options }),
    save: (options = {}) => invoke("save", { options }),
    message: (message, options) => invoke("message", messageArgs(message, options)),
    confirm: (message, options) => invoke("confirm", messageArgs(message, options)),
  });

  window.alert = (message) => {
    aerie.dialog.message(message).catch(() => {});
  };
  // Asynchronous: the answer arrives as a promise; a refused or failed dialog answers false.
  window.confirm = async (message) => {
    try {
      return Boolean(await aerie.dialog.confirm(message));
    } catch (_) {
      return false;
    }
  };
})();

// The process plugin's page API.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:process|${command}`, args);
  aerie.process = Object.freeze({
    exit: (code = 0) => invoke("exit", { code }),
    relaunch: () => invoke("restart"),
  });
})();

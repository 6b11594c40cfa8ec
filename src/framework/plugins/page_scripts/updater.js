// The updater plugin's page API. Download progress arrives as "updater:progress" events
// tagged with the channel id of the call; the callback gets { event, data }.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:updater|${command}`, args);
  let nextChannel = 1;

  async function withProgress(command, rid, onEvent) {
    const channel = `${Date.now()}-${nextChannel++}`;
    let unlisten = null;
    if (onEvent && aerie.event) {
      unlisten = await aerie.event.listen("updater:progress", (envelope) => {
        const payload = envelope && envelope.payload;
        if (payload && payload.channel === channel)
          onEvent({ event: payload.event, data: payload.data });
      });
    }
    try {
      return await invoke(command, { rid, onEvent: channel });
    } finally {
      if (unlisten) await unlisten();
    }
  }

  function update(metadata) {
    const { rid } = metadata;
    return Object.freeze({
      ...metadata,
      available: true,
      download: (onEvent) => withProgress("download", rid, onEvent),
      install: () => invoke("install", { rid }),
      downloadAndInstall: (onEvent) => withProgress("download_and_install", rid, onEvent),
      close: () => aerie.core.invoke("plugin:resources|close", { rid }),
    });
  }

  aerie.updater = Object.freeze({
    check: async (options = {}) => {
      const found = await invoke("check", options);
      return found ? update(found) : null;
    },
  });
})();

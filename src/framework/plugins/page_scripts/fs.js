// The fs plugin's page API: reading and creating inside the application's own folders.
(function () {
  const aerie = window.__AERIE__;
  if (!aerie || !aerie.core) return;
  const invoke = (command, args) => aerie.core.invoke(`plugin:fs|${command}`, args);
  const withOptions = (path, options) => ({ path: String(path), options: options || {} });

  aerie.fs = Object.freeze({
    BaseDirectory: Object.freeze({
      AppConfig: "appConfig", AppData: "appData", AppLocalData: "appLocalData",
      AppCache: "appCache", AppLog: "appLog",
    }),
    exists: (path, options) => invoke("exists", withOptions(path, options)),
    mkdir: (path, options) => invoke("mkdir", withOptions(path, options)),
    readDir: (path, options) => invoke("read_dir", withOptions(path, options)),
    readFile: async (path, options) =>
      new Uint8Array(await invoke("read_file", withOptions(path, options))),
    readTextFile: (path, options) => invoke("read_text_file", withOptions(path, options)),
    readTextFileLines: async (path, options) => {
      const rid = await invoke("read_text_file_lines", withOptions(path, options));
      return {
        [Symbol.asyncIterator]() { return this; },
        async next() {
          const { line, done } = await invoke("read_text_file_lines_next", { rid });
          return done ? { value: undefined, done: true } : { value: line, done: false };
        },
        async return() {
          await aerie.core.invoke("plugin:resources|close", { rid }).catch(() => {});
          return { value: undefined, done: true };
        },
      };
    },
  });
})();

const TEXT_EXTENSIONS = new Set(
  (
    "md markdown txt text json jsonc js mjs cjs jsx ts tsx css scss less html htm xml svg yml yaml toml ini cfg conf " +
    "sh bash zsh fish py rb go rs c h cc cpp hpp java kt swift cs php sql csv tsv log env gitignore dockerfile makefile " +
    "cmake lua pl r vue svelte graphql proto"
  ).split(" "),
);
const IMAGE_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  ico: "image/x-icon",
};

function extensionOf(name: string): string {
  const base = name.slice(name.lastIndexOf("/") + 1).toLowerCase();
  const dot = base.lastIndexOf(".");
  return dot <= 0 ? base : base.slice(dot + 1);
}

// Files without an extension (README, Makefile) open as text too.
export function isTextFile(name: string): boolean {
  const base = name.slice(name.lastIndexOf("/") + 1);
  return !base.slice(1).includes(".") || TEXT_EXTENSIONS.has(extensionOf(name));
}

export function imageType(name: string): string | undefined {
  return IMAGE_TYPES[extensionOf(name)];
}

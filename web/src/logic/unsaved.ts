import { lastSegment } from "./paths";

// How many names the summary lists before it counts the rest.
export const UNSAVED_NAMES_SHOWN = 5;

// What the window's question says before it closes or reloads the page while files have
// unsaved edits: how many, and which.
export function unsavedSummary(paths: string[]): string {
  const names = paths.map(lastSegment);
  const more = names.length - UNSAVED_NAMES_SHOWN;
  const listed = names.slice(0, UNSAVED_NAMES_SHOWN).join(", ") + (more > 0 ? ` and ${more} more` : "");
  return `${names.length} ${names.length === 1 ? "file has" : "files have"} unsaved changes: ${listed}`;
}

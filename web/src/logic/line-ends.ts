// A text box holds every line end as "\n". A file's own line ends, its byte-order mark and every
// character the user did not touch are kept by writing back only the stretch that was edited.

export type LineEnd = "\n" | "\r\n" | "\r";

// The file's line-end style: its first line end decides, as code editors do; a text without
// one gets "\n".
export function lineEndOf(text: string): LineEnd {
  const at = text.search(/[\r\n]/);
  if (at < 0 || text[at] === "\n") return "\n";
  return text[at + 1] === "\n" ? "\r\n" : "\r";
}

// The text as a text box holds it: every CRLF, and every CR on its own, becomes "\n".
export function toEditorText(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

// Where the first `count` characters of the editor text of `text` end in `text` itself.
function offsetAfter(text: string, count: number): number {
  let at = 0;
  for (let seen = 0; seen < count; seen++) at += text[at] === "\r" && text[at + 1] === "\n" ? 2 : 1;
  return at;
}

// Where the last `count` characters of the editor text of `text` begin in `text` itself.
function offsetBeforeLast(text: string, count: number): number {
  let at = text.length;
  for (let seen = 0; seen < count; seen++) at -= text[at - 1] === "\n" && text[at - 2] === "\r" ? 2 : 1;
  return at;
}

// The file's text after an edit. `disk` is the file's text as read, `before` its editor text and
// `after` the editor text now: what lies before and after the changed stretch stays exactly as
// in `disk`, and the line ends typed into the stretch take the file's style.
export function applyEdit(disk: string, before: string, after: string, lineEnd: LineEnd = lineEndOf(disk)): string {
  if (before === after) return disk;
  const shorter = Math.min(before.length, after.length);
  let head = 0;
  while (head < shorter && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < shorter - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  const typed = after.slice(head, after.length - tail).replace(/\n/g, lineEnd);
  return disk.slice(0, offsetAfter(disk, head)) + typed + disk.slice(offsetBeforeLast(disk, tail));
}

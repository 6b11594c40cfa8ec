import { describe, expect, it } from "vitest";
import { applyEdit, lineEndOf, toEditorText } from "../src/logic/line-ends";

describe("line ends", () => {
  it("takes a file's style from its first line end", () => {
    const cases: Array<[string, string]> = [
      ["", "\n"],
      ["no line end", "\n"],
      ["a\nb\r\nc", "\n"],
      ["a\r\nb\nc", "\r\n"],
      ["a\rb\r\n", "\r"],
      ["\r\n", "\r\n"],
      ["ends in a CR\r", "\r"],
    ];
    for (const [text, style] of cases) expect(lineEndOf(text), JSON.stringify(text)).toBe(style);
  });

  it("gives the text as a text box holds it", () => {
    expect(toEditorText("a\r\nb\rc\nd\r\r\n")).toBe("a\nb\nc\nd\n\n");
  });

  // Each case: the file as on disk, the editor text after the edit, and the file written back.
  it("writes back only what was typed, in the file's style", () => {
    const cases: Array<[string, string, string]> = [
      // Untouched texts come back byte for byte.
      ["a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"],
      ["\uFEFFbom\r\nline", "\uFEFFbom\nline", "\uFEFFbom\r\nline"],
      ["no line end", "no line end", "no line end"],
      // Typed line ends take the style; the ends around them stay as they were.
      ["a\r\nb", "a\nnew\nb", "a\r\nnew\r\nb"],
      ["one\rtwo", "one\ntwo\nthree", "one\rtwo\rthree"],
      ["plain", "plain\nmore", "plain\nmore"],
      // A file of mixed ends keeps the ends of lines that were not edited.
      ["a\r\nb\nc\r\n", "a\nB\nc\n", "a\r\nB\nc\r\n"],
      ["a\r\nb\nc\r\n", "a\nb\nc\nd\n", "a\r\nb\nc\r\nd\r\n"],
      // Removing a line end removes the whole CRLF, and an emptied file is empty.
      ["a\r\nb", "ab", "ab"],
      ["a\r\nb", "", ""],
      ["\uFEFFx\r\n", "x\n", "x\r\n"],
      // Characters beyond the BMP are kept whole on both sides of an edit.
      ["😀\r\n😃", "😀\n😄", "😀\r\n😄"],
    ];
    for (const [disk, after, written] of cases) {
      expect(applyEdit(disk, toEditorText(disk), after), JSON.stringify([disk, after])).toBe(written);
    }
  });

  it("writes the edit of a repeated character where it can, never touching other line ends", () => {
    // "\n\n" to "\n\n\n": which of the equal characters was typed cannot be told; either way
    // the two CRLFs on disk stay and one more is written.
    expect(applyEdit("\r\n\r\n", "\n\n", "\n\n\n")).toBe("\r\n\r\n\r\n");
    expect(applyEdit("x\r\ny\rz", "x\ny\nz", "x\ny\nz!")).toBe("x\r\ny\rz!");
  });
});

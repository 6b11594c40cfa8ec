import { h } from "./dom";

export interface Choice<T> {
  label: string;
  value: T;
  id?: string;
  kind?: "primary" | "danger";
  // The answer that has the focus, so that Enter gives it; the first choice when none is marked.
  focused?: boolean;
}

export interface Question<T> {
  title: string;
  details?: Array<string | Node>;
  choices: Choice<T>[];
  // What Escape, or a click beside the box, answers.
  dismissed: T;
}

// Asks in the page itself and answers the user's choice; the window's own confirmation dialog is
// not open to the page. The focused choice (a question that can lose the user's work focuses the
// safe one) answers Enter; Tab stays inside the box.
export function ask<T>(question: Question<T>): Promise<T> {
  return new Promise((resolve) => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const buttons = question.choices.map((choice) =>
      h("button", { id: choice.id, class: choice.kind, onclick: () => finish(choice.value) }, choice.label),
    );
    const box = h(
      "div",
      { class: "dialog-box", role: "alertdialog", "aria-modal": "true", "aria-labelledby": "dialog-title" },
      h("h2", { id: "dialog-title" }, question.title),
      ...(question.details ?? []).map((line) => (typeof line === "string" ? h("p", {}, line) : line)),
      h("div", { class: "dialog-actions" }, ...buttons),
    );
    const overlay = h("div", { class: "dialog-overlay", id: "dialog" }, box);
    const finish = (value: T) => {
      overlay.remove();
      previous?.focus();
      resolve(value);
    };
    overlay.addEventListener("click", (e) => {
      if (e.target === overlay) finish(question.dismissed);
    });
    overlay.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        finish(question.dismissed);
      } else if (e.key === "Tab") {
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const next = (at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
        e.preventDefault();
        buttons[next].focus();
      }
    });
    document.body.append(overlay);
    buttons[Math.max(0, question.choices.findIndex((choice) => choice.focused))]?.focus();
  });
}

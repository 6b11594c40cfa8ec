import type { DesktopBridge } from "../bridge/desktop-bridge";
import { readTokens, type SignInTokens } from "../logic/tokens";
import { h, clear, type Screen } from "./dom";

// The workspace sign-in kept by the program: shows, stores and clears the tokens.
export class AccountScreen implements Screen {
  readonly id = "account";
  readonly title = "Account";
  readonly root = h("div", { class: "screen account-screen", id: "account-screen" });
  private readonly status = h("p", { id: "account-status" }, "…");
  private readonly form = h("div", { class: "account-form" });

  constructor(private readonly bridge: DesktopBridge) {
    this.root.append(h("h2", {}, "Account"), this.status, this.form);
  }

  shown(): void {
    void this.load();
  }

  private async load(): Promise<void> {
    this.render(readTokens(await this.bridge.auth.getTokens()));
  }

  private render(tokens: SignInTokens | null): void {
    this.status.textContent = tokens ? `Signed in (token …${tokens.accessToken.slice(-4)})` : "Not signed in";
    clear(this.form);
    if (tokens) {
      this.form.append(h("button", { id: "account-sign-out", onclick: async () => (await this.bridge.auth.clearTokens(), this.load()) }, "Sign out"));
      return;
    }
    const access = h("input", { id: "account-access", type: "password", placeholder: "Access token" }) as HTMLInputElement;
    const refresh = h("input", { id: "account-refresh", type: "password", placeholder: "Refresh token (optional)" }) as HTMLInputElement;
    this.form.append(
      h("button", { class: "primary", onclick: () => this.bridge.auth.googleLogin() }, "Sign in with Google"),
      h("p", {}, "Or paste the tokens of a workspace session:"),
      access,
      refresh,
      h(
        "button",
        {
          id: "account-save",
          onclick: async () => {
            if (!access.value.trim()) return;
            await this.bridge.auth.setTokens(access.value.trim(), refresh.value.trim() || null);
            await this.load();
          },
        },
        "Keep these tokens",
      ),
    );
  }
}

import type { DesktopBridge } from "../bridge/desktop-bridge";

// The gateway key as the native side holds it: read when first needed, and read again whenever
// the native side says it changed.
export class GatewayKeyWatch {
  private key: Promise<string | undefined> | undefined;

  constructor(private readonly gateway: DesktopBridge["gateway"]) {
    gateway.onKeyChanged(() => {
      this.key = gateway.getKey();
    });
  }

  current(): Promise<string | undefined> {
    this.key ??= this.gateway.getKey();
    return this.key;
  }
}

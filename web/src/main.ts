import "./styles.css";
import { buildDesktopBridge, initDesktopBridge } from "./bridge/desktop-bridge";
import { mountApp } from "./ui/app";

const published = initDesktopBridge();
mountApp(document.getElementById("app")!, published ?? buildDesktopBridge(undefined), published !== undefined);

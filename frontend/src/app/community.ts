// The community chat invitation, opened in the default browser through the
// launcher; only this fixed address may fall back to a new window.
import { backendCall } from "../api/backend";

export const communityUrl = "https://discord.gg/kestrune";

export async function openCommunity(): Promise<void> {
  try {
    await backendCall("LauncherUpdateController", "OpenUrl", communityUrl);
  } catch {
    window.open(communityUrl, "_blank", "noopener,noreferrer");
  }
}

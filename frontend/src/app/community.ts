// The community chat invitation, opened in the default browser through the
// launcher; only this fixed address may fall back to a new window.
import { openInBrowser } from "../api/backend";

export const communityUrl = "https://discord.gg/kestrune";

export async function openCommunity(): Promise<void> {
  try {
    await openInBrowser(communityUrl);
  } catch {
    window.open(communityUrl, "_blank", "noopener,noreferrer");
  }
}

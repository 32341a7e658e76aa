// What the servers screen does with a server: join it with an instance,
// star and unstar it, and copy its address.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { favoriteServersQuery, queryKeys } from "../../api/queries";
import { notify, toastError } from "../../stores/toast";
import { favoriteFor, type FavoriteServer } from "./servers";

// A server the screen can join or star: a public entry or a favourite.
export interface ServerTarget {
  name: string;
  address: string;
  passwordProtected?: boolean;
}

export function useFavorites(): FavoriteServer[] {
  return useQuery(favoriteServersQuery).data ?? [];
}

export function useServerActions() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const refreshFavorites = () => client.invalidateQueries({ queryKey: queryKeys.favoriteServers });
  // The favourites as the cache holds them now, so that a second join
  // right after the first finds the favourite the first one saved.
  const currentFavorites = () => client.getQueryData<FavoriteServer[]>(queryKeys.favoriteServers) ?? [];

  // Joins with an address go through the game's server launch and make the
  // server a favourite linked to the instance; without one the instance
  // just starts. Failures are toasted and rethrown to keep the dialog.
  const join = async (server: ServerTarget, instanceId: string) => {
    const address = server.address.trim();
    try {
      if (address) {
        await backendCall("LaunchController", "LaunchServer", { instanceId, address });
        const favorite = favoriteFor(server, currentFavorites());
        await backendCall("ServerController", "SaveFavoriteServer", {
          id: favorite?.id ?? "",
          name: server.name,
          address,
          instanceId,
        });
        await refreshFavorites();
      } else {
        await backendCall("LaunchController", "LaunchInstance", { instanceId });
      }
      notify(t("server_opened_in_game"));
    } catch (err) {
      toastError(errorText(err));
      throw err;
    }
  };

  const removeFavorite = async (favorite: FavoriteServer) => {
    try {
      await backendCall("ServerController", "DeleteFavoriteServer", favorite.id);
    } catch (err) {
      toastError(errorText(err));
    } finally {
      await refreshFavorites();
    }
  };

  const toggleFavorite = async (server: ServerTarget) => {
    const favorite = favoriteFor(server, currentFavorites());
    if (favorite) return removeFavorite(favorite);
    try {
      await backendCall("ServerController", "SaveFavoriteServer", {
        id: "",
        name: server.name,
        address: server.address.trim(),
      });
      notify(t("server_saved_to_favorites"));
    } catch (err) {
      toastError(errorText(err));
    } finally {
      await refreshFavorites();
    }
  };

  const copyAddress = async (address: string) => {
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(address.trim());
      notify(t("server_address_copied"));
    } catch {
      toastError(t("copy_failed"));
    }
  };

  return { join, toggleFavorite, removeFavorite, copyAddress };
}

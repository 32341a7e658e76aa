import * as Menu from "@radix-ui/react-dropdown-menu";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, ChevronsUpDown } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { backendCallSilent, errorText } from "../api/backend";
import { accountsQuery, queryKeys } from "../api/queries";
import { toastError } from "../stores/toast";

export function AccountSwitcher() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const accounts = useQuery(accountsQuery).data ?? [];
  const current = accounts.find((a) => a.isDefault);
  const name = current?.displayName || current?.username || t("account_not_selected");

  // Account calls do not log their failures: what they carry stays out
  // of the page's log.
  const choose = async (id: string) => {
    try {
      await backendCallSilent("AccountController", "SetDefaultAccount", id);
      await client.invalidateQueries({ queryKey: queryKeys.accounts });
    } catch (err) {
      toastError(errorText(err));
    }
  };

  return (
    // Not modal: the rest of the page stays reachable, as with a native menu.
    <Menu.Root modal={false}>
      <Menu.Trigger className="account-switcher" aria-label={t("account")}>
        <span className="account-switcher__avatar" aria-hidden>
          {(current ? name : "?").slice(0, 1).toUpperCase()}
        </span>
        <span
          className={current ? "account-switcher__name" : "account-switcher__name account-switcher__name--none"}
          data-testid="account-name"
        >
          {name}
        </span>
        <ChevronsUpDown size={14} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" side="top" align="start" sideOffset={6}>
          {accounts.map((account) => (
            <Menu.Item key={account.id} className="menu__item" onSelect={() => void choose(account.id)}>
              <span className="menu__check" aria-hidden>
                {account.isDefault && <Check size={14} />}
              </span>
              <span>{account.displayName || account.username}</span>
            </Menu.Item>
          ))}
          {accounts.length > 0 && <Menu.Separator className="menu__separator" />}
          <Menu.Item className="menu__item" onSelect={() => void navigate("/accounts?add=1")}>
            {t("add_account")}
          </Menu.Item>
          <Menu.Item className="menu__item" onSelect={() => void navigate("/accounts")}>
            {t("manage_accounts")}
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

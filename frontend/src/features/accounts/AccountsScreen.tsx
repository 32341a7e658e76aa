// The accounts: each signed-in account as a card with its session state,
// and the sign-in dialog, which "/accounts?add=1" opens once.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus, UserRound } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";

import { backendCallSilent, errorText } from "../../api/backend";
import { accountsQuery, queryKeys } from "../../api/queries";
import type { AccountDTO } from "../../api/types";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost, useConfirmed } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { StatusBadge } from "../../ui/StatusBadge";
import { LoginDialog } from "./LoginDialog";

type Dialog = { kind: "add" } | { kind: "reauth"; account: AccountDTO };

const needsSignIn = (account: AccountDTO) => account.status === "expired" || account.status === "needs_reauth";
const accountName = (account: AccountDTO) => account.displayName || account.username || account.email;

function AccountCard({ account, onSignInAgain }: { account: AccountDTO; onSignInAgain: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const confirmed = useConfirmed();
  const [busy, setBusy] = useState(false);
  const name = accountName(account);
  const refresh = () => client.invalidateQueries({ queryKey: queryKeys.accounts });

  // Account calls do not log their failures: what they carry stays out
  // of the page's log.
  const run = async (work: () => Promise<unknown>, done: string, refreshOnFailure = false) => {
    setBusy(true);
    try {
      await work();
      await refresh();
      useToastStore.getState().notify(t(done));
    } catch (err) {
      if (refreshOnFailure) await refresh();
      toastError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const removeNow = () => run(() => backendCallSilent("AccountController", "RemoveAccount", account.id), "account_removed");
  const remove = () => {
    confirmed({
      title: t("remove_account_confirmation", { name }),
      message: t("remove_account_confirmation_message", { name }),
      destructive: true,
      confirmLabel: t("remove_from_launcher"),
      run: removeNow,
    });
  };

  return (
    <li className="account-card" aria-disabled={busy || undefined} data-testid="account-card">
      <span className="account-card__initial" aria-hidden>
        {name.slice(0, 1).toUpperCase()}
      </span>
      <div className="account-card__main">
        <p>
          <strong data-testid="account-card-name">{name}</strong>
          {account.isDefault && <span className="panel__meta"> · {t("selected_status")}</span>}
        </p>
        <p className="panel__meta">{account.email}</p>
      </div>
      <StatusBadge status={account.status} />
      <div className="account-card__actions">
        {!account.isDefault && (
          <Button
            size="sm"
            disabled={busy}
            onClick={() => void run(() => backendCallSilent("AccountController", "SetDefaultAccount", account.id), "account_selected")}
          >
            {t("select")}
          </Button>
        )}
        {needsSignIn(account) ? (
          <Button size="sm" variant="primary" disabled={busy} onClick={onSignInAgain}>
            {t("sign_in_again")}
          </Button>
        ) : (
          <Button
            size="sm"
            disabled={busy}
            onClick={() =>
              void run(() => backendCallSilent("AccountController", "ValidateAccount", account.id), "account_session_valid", true)
            }
          >
            {t("validate")}
          </Button>
        )}
        <Button size="sm" variant="ghost" disabled={busy} onClick={remove}>
          {t("remove_from_launcher")}
        </Button>
      </div>
    </li>
  );
}

export function AccountsScreen() {
  const { t } = useTranslation();
  const accountsResult = useQuery(accountsQuery);
  const accounts = accountsResult.data ?? [];
  const [dialog, setDialog] = useState<Dialog>();
  const [params, setParams] = useSearchParams();

  // The address opens the dialog once: the parameter goes again without a
  // new history entry.
  const addRequested = params.get("add") === "1";
  useEffect(() => {
    if (!addRequested) return;
    setDialog({ kind: "add" });
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        next.delete("add");
        return next;
      },
      { replace: true },
    );
  }, [addRequested, setParams]);

  const addButton = (
    <Button variant="primary" icon={<Plus size={16} aria-hidden />} onClick={() => setDialog({ kind: "add" })}>
      {t("add_account")}
    </Button>
  );

  let body;
  if (accountsResult.isError && accounts.length === 0) {
    body = <LoadFailed title={t("could_not_connect_to_core")} query={accountsResult} />;
  } else if (accounts.length === 0) {
    body = (
      <EmptyState
        icon={<UserRound size={28} />}
        title={t("no_saved_accounts")}
        description={t("official_account_description")}
        action={
          <Button variant="primary" onClick={() => setDialog({ kind: "add" })}>
            {t("sign_in")}
          </Button>
        }
      />
    );
  } else {
    body = (
      <ul className="plain-list account-list">
        {accounts.map((account) => (
          <AccountCard
            key={account.id}
            account={account}
            onSignInAgain={() => setDialog({ kind: "reauth", account })}
          />
        ))}
      </ul>
    );
  }

  return (
    <>
      <PageHeader
        eyebrow="Vintage Story"
        title={t("accounts")}
        description={t("accounts_description")}
        actions={addButton}
      />
      <div className="screen-stack">
        <div className="note">
          <p>{t("credentials_never_stored")}</p>
          <p>{t("session_credentials_notice")}</p>
        </div>
        {body}
      </div>
      {dialog && (
        <LoginDialog
          account={dialog.kind === "reauth" ? dialog.account : undefined}
          onClose={() => setDialog(undefined)}
        />
      )}
      <ConfirmHost />
    </>
  );
}

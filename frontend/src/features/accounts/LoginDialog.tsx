// Signs in to the game's account service: e-mail and password, then a
// one-time code when the service asks for one. A flow the service opened is
// always cancelled when it is not finished: back, cancel, closing or the
// dialog going away.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCallSilent } from "../../api/backend";
import { queryKeys } from "../../api/queries";
import type { AccountDTO, LoginResultDTO } from "../../runtime";
import { useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { useBusyAction } from "../../ui/busyAction";
import { DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { filterCode, isValidEmail, loginFailureKey } from "./login";

// Account calls do not log their failures: what they carry stays out
// of the page's log.
function cancelFlow(flowId: string) {
  backendCallSilent("AccountController", "CancelLogin", flowId).catch(() => undefined);
}

export function LoginDialog({ account, onClose }: { account?: AccountDTO; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [email, setEmail] = useState(account?.email ?? "");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [flowId, setFlowId] = useState("");
  const { busy, error, setError, run: runBusy } = useBusyAction();

  // The open flow as the clean-up on unmount sees it.
  const openFlow = useRef("");
  const rememberFlow = (id: string) => {
    openFlow.current = id;
    setFlowId(id);
  };
  useEffect(
    () => () => {
      if (openFlow.current) cancelFlow(openFlow.current);
    },
    [],
  );

  const finish = async (result: LoginResultDTO) => {
    if (result.status === "success") {
      openFlow.current = "";
      onClose();
      await client.invalidateQueries({ queryKey: queryKeys.accounts });
      useToastStore.getState().notify(t("signed_in_successfully"));
      return;
    }
    if (result.status === "totp_required" && result.flowId) {
      rememberFlow(result.flowId);
      setCode("");
      setError("");
      return;
    }
    setError(t(loginFailureKey(result.status, flowId ? "code" : "credentials")));
  };

  const run = (work: () => Promise<LoginResultDTO>) => runBusy(async () => finish(await work()));

  const signIn = () => {
    const address = email.trim();
    if (!isValidEmail(address)) {
      setError(t("enter_valid_email"));
      setPassword("");
      return;
    }
    if (!password) {
      setError(t("enter_password"));
      return;
    }
    const typed = password;
    setPassword("");
    void run(() =>
      account
        ? backendCallSilent("AccountController", "ReauthenticateAccount", account.id, address, typed)
        : backendCallSilent("AccountController", "Login", address, typed),
    );
  };

  const verify = () => {
    if (!code) {
      setError(t("enter_verification_code"));
      return;
    }
    void run(() => backendCallSilent("AccountController", "CompleteTOTP", flowId, code));
  };

  const back = () => {
    if (flowId) cancelFlow(flowId);
    rememberFlow("");
    setCode("");
    setError("");
  };

  const close = () => {
    if (openFlow.current) cancelFlow(openFlow.current);
    openFlow.current = "";
    onClose();
  };

  const codeStep = flowId !== "";
  return (
    <DialogFrame
      title={codeStep ? t("two_factor_authentication") : account ? t("sign_in_again") : t("sign_in_to_vintage_story")}
      description={codeStep ? t("two_factor_prompt") : undefined}
      size="sm"
      locked={busy}
      onClose={close}
      testId="login-dialog"
      footer={
        <>
          {codeStep ? (
            <Button onClick={back} disabled={busy}>
              {t("back")}
            </Button>
          ) : (
            <Button onClick={close} disabled={busy}>
              {t("cancel")}
            </Button>
          )}
          <Button variant="primary" type="submit" form="login-form" busy={busy}>
            {codeStep ? t("verify") : t("sign_in")}
          </Button>
        </>
      }
    >
      <form
        id="login-form"
        className="form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (busy) return;
          if (codeStep) verify();
          else signIn();
        }}
      >
        {codeStep ? (
          <Field label={t("verification_code")}>
            {/* No maxLength: the browser would cut a pasted "1234 5678 …"
                before the filter drops its blanks. */}
            <input
              className="input input--mono"
              inputMode="numeric"
              autoComplete="one-time-code"
              value={code}
              onChange={(e) => setCode(filterCode(e.target.value))}
              autoFocus
            />
          </Field>
        ) : (
          <>
            <Field label={t("email")}>
              <input
                className="input"
                type="email"
                autoComplete="username"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                autoFocus={!account}
              />
            </Field>
            <Field label={t("password")}>
              <input
                className="input"
                type="password"
                autoComplete="current-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                autoFocus={Boolean(account)}
              />
            </Field>
          </>
        )}
        <DialogError text={error} />
        <p className="note">
          <strong>{t("unofficial_integration")}</strong> {t("unofficial_integration_notice")}
        </p>
      </form>
    </DialogFrame>
  );
}

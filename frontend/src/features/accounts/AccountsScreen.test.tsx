// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useLocation, useNavigationType } from "react-router";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { AccountsScreen } = await import("./AccountsScreen");
const { useToastStore } = await import("../../stores/toast");
const { useConfirmStore } = await import("../../ui/confirm");
import type { AccountDTO } from "../../runtime/protocol";

const player: AccountDTO = { id: "a1", username: "Player", displayName: "Player", email: "b@c.d", status: "valid", isDefault: true };

function LocationProbe() {
  const location = useLocation();
  const type = useNavigationType();
  return <output data-testid="location">{`${location.pathname}${location.search}|${type}`}</output>;
}

const dialog = () => document.querySelector<HTMLElement>('[data-testid="login-dialog"]');
const inputs = () => [...(dialog()?.querySelectorAll("input") ?? [])];

async function signIn(email: string, password: string) {
  const [emailField, passwordField] = inputs();
  await typeInto(emailField, email);
  await typeInto(passwordField, password);
  await click(byText(dialog()!, ".dialog__actions button", "Sign in"));
}

// An account service whose sign-in asks for a code; "123456" is right.
function codeBackend(accounts: AccountDTO[] = []) {
  return fakeBackend({
    AccountController: {
      ListAccounts: () => accounts,
      Login: (_email: unknown, password: unknown) =>
        password === "secret" ? { status: "totp_required", flowId: "flow-7" } : { status: "invalid_credentials" },
      CompleteTOTP: (_flow: unknown, code: unknown) => {
        if (code !== "123456") return { status: "invalid_credentials" };
        accounts.push(player);
        return { status: "success", account: player };
      },
      CancelLogin: null,
    },
  });
}

beforeEach(() => {
  useToastStore.getState().dismiss();
  useConfirmStore.setState({ request: undefined, busy: false });
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("sign-in", () => {
  test("an address with a blank is refused before any call and clears the password", async () => {
    const backend = codeBackend();
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Add account"));
    await signIn("a b@c.d", "secret");
    expect(dialog()?.textContent).toContain("Enter a valid email address");
    expect(inputs()[1].value).toBe("");
    expect(backend.of("Login")).toHaveLength(0);
  });

  test("a wrong password says so and empties the field", async () => {
    const backend = codeBackend();
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Add account"));
    await signIn("  b@c.d ", "wrong");
    expect(backend.of("Login").map((c) => c.args)).toEqual([["b@c.d", "wrong"]]);
    expect(dialog()?.textContent).toContain("The email or password is wrong.");
    expect(inputs()[1].value).toBe("");
  });

  test("the code keeps digits only, at most 16, a wrong code says so, and a good code lists the account", async () => {
    const backend = codeBackend();
    const { element } = await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Add account"));
    await signIn("b@c.d", "secret");
    expect(dialog()?.textContent).toContain("Two-factor authentication");
    const [codeField] = inputs();
    await typeInto(codeField, "12a34");
    expect(codeField.value).toBe("1234");
    await typeInto(codeField, "12345678901234567");
    expect(codeField.value).toBe("1234567890123456");
    await typeInto(codeField, "");
    await click(byText(dialog()!, ".dialog__actions button", "Verify"));
    expect(dialog()?.textContent).toContain("Enter the verification code");
    expect(backend.of("CompleteTOTP")).toHaveLength(0);

    await typeInto(codeField, "654321");
    await click(byText(dialog()!, ".dialog__actions button", "Verify"));
    expect(dialog()?.textContent).toContain("The verification code was not accepted.");
    expect(dialog()?.textContent).not.toContain("The email or password is wrong.");

    await typeInto(codeField, "123456");
    await click(byText(dialog()!, ".dialog__actions button", "Verify"));
    expect(backend.of("CompleteTOTP").map((c) => c.args)).toEqual([
      ["flow-7", "654321"],
      ["flow-7", "123456"],
    ]);
    expect(dialog()).toBeNull();
    expect(useToastStore.getState().message).toBe("Signed in successfully");
    expect(element.querySelector('[data-testid="account-card-name"]')?.textContent).toBe("Player");
    expect(backend.of("CancelLogin")).toHaveLength(0);
  });

  test.each([
    ["back", async () => click(byText(dialog()!, ".dialog__actions button", "Back"))],
    ["closing", async () => click(dialog()!.querySelector(".dialog__close"))],
  ])("%s cancels the open flow", async (_name, leave) => {
    const backend = codeBackend();
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Add account"));
    await signIn("b@c.d", "secret");
    await leave();
    expect(backend.of("CancelLogin").map((c) => c.args)).toEqual([["flow-7"]]);
  });

  test("leaving the screen with a flow open cancels it", async () => {
    const backend = codeBackend();
    const { unmount } = await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Add account"));
    await signIn("b@c.d", "secret");
    await unmount();
    await settle();
    expect(backend.of("CancelLogin").map((c) => c.args)).toEqual([["flow-7"]]);
  });

  test("/accounts?add=1 opens the dialog once and drops the parameter in place", async () => {
    codeBackend();
    await renderScreen(
      <>
        <AccountsScreen />
        <LocationProbe />
      </>,
      { path: "/accounts?add=1" },
    );
    await settle();
    expect(dialog()).not.toBeNull();
    expect(document.querySelector('[data-testid="location"]')?.textContent).toBe("/accounts|REPLACE");
    await click(byText(dialog()!, ".dialog__actions button", "Cancel"));
    await settle();
    expect(dialog()).toBeNull();
  });
});

describe("accounts", () => {
  test("an expired account offers signing in again with its address", async () => {
    fakeBackend({
      AccountController: {
        ListAccounts: [{ ...player, status: "expired", isDefault: false }],
        ReauthenticateAccount: { status: "success" },
      },
    });
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    expect(byText(document.body, "button", "Validate")).toBeUndefined();
    await click(byText(document.body, "button", "Sign in again"));
    expect(inputs()[0].value).toBe("b@c.d");
  });

  test("a failed validation refreshes the list and toasts the error", async () => {
    let reads = 0;
    const backend = fakeBackend({
      AccountController: {
        ListAccounts: () => {
          reads++;
          return [player];
        },
        ValidateAccount: () => {
          throw new Error("AUTH_EXPIRED: the session has expired");
        },
      },
    });
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    const before = reads;
    await click(byText(document.body, "button", "Validate"));
    expect(backend.of("ValidateAccount").map((c) => c.args)).toEqual([["a1"]]);
    expect(reads).toBeGreaterThan(before);
    expect(useToastStore.getState()).toMatchObject({ type: "error" });
  });

  test("removal asks first", async () => {
    const backend = fakeBackend({ AccountController: { ListAccounts: [player], RemoveAccount: null } });
    await renderScreen(<AccountsScreen />, { path: "/accounts" });
    await settle();
    await click(byText(document.body, "button", "Remove from launcher"));
    expect(document.body.textContent).toContain("Player will be signed out and removed from the launcher.");
    await click(byText(document.body, ".dialog button", "Remove from launcher"));
    expect(backend.of("RemoveAccount").map((c) => c.args)).toEqual([["a1"]]);
    expect(useToastStore.getState().message).toBe("Account removed");
  });
});

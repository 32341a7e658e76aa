import { describe, expect, test } from "vitest";

import { filterCode, isValidEmail, loginFailureKey } from "./login";

describe("isValidEmail", () => {
  test.each([
    ["b@c.d", true],
    ["  player@example.com  ", true],
    ["first.last@mail.example.org", true],
    ["a b@c.d", false],
    ["b@c d.e", false],
    ["b@@c.d", false],
    ["b@c", false],
    ["@c.d", false],
    ["b@.d", false],
    ["b@c.", false],
    ["", false],
    ["b\t@c.d", false],
  ])("%j is %s", (email, valid) => {
    expect(isValidEmail(email)).toBe(valid);
  });
});

describe("filterCode", () => {
  test.each([
    ["123456", "123456"],
    ["12a34", "1234"],
    [" 12 34-56 ", "123456"],
    ["12345678901234567", "1234567890123456"],
    ["١٢٣", ""],
    ["abc", ""],
  ])("%j keeps %j", (typed, kept) => {
    expect(filterCode(typed)).toBe(kept);
  });
});

describe("loginFailureKey", () => {
  test.each([
    ["invalid_credentials", "credentials", "auth_invalid_credentials"],
    ["invalid_credentials", "code", "auth_invalid_code"],
    ["ip_changed", "credentials", "auth_ip_blocked"],
    ["temporarily_blocked", "code", "auth_rate_limited"],
    ["network_error", "credentials", "auth_network_error"],
    ["server_error", "credentials", "auth_service_unavailable"],
    ["invalid_response", "code", "auth_unexpected_response"],
    ["unknown_error", "credentials", "auth_unknown_error"],
    ["something_new", "code", "auth_unknown_error"],
  ] as const)("%s at the %s step reads %s", (status, step, key) => {
    expect(loginFailureKey(status, step)).toBe(key);
  });
});

#include "internal/platform/logging/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::platform::logging {
namespace {

struct Case {
  std::string in;
  std::string want;
};

TEST(RedactTest, Table) {
  const Case cases[] = {
      // JSON members keep name, colon, spacing and quotes.
      {R"({"password":"hunter2","user":"bob"})",
       R"({"password":"***","user":"bob"})"},
      {R"({"Email" : "a@b.c", "SessionKey":"xyz", "n": 1})",
       R"({"Email" : "***", "SessionKey":"***", "n": 1})"},
      // An escaped quote inside the value must not end it early.
      {R"({"password":"ab\"cd ef","ok":"yes"})",
       R"({"password":"***","ok":"yes"})"},
      {R"({"token":"a\\","next":"v"})", R"({"token":"***","next":"v"})"},
      // A backslash before the closing quote with no quote after it: the
      // value still ends at that quote.
      {R"(body {"password":"hunter2\")", R"(body {"password":"***")"},
      {R"({"token" : "a\"b)", R"({"token" : "***"b)"},
      {"pwd:\"a\\\nb c\" rest", "pwd:*** rest"},
      // key=value and key: value.
      {"token=value next", "token=*** next"},
      {"pwd:\"my secret\" rest", "pwd:*** rest"},
      {"pwd:\"a\\\" b\" rest", "pwd:*** rest"},
      {"password = hunter2 x", "password = *** x"},
      {"x-token: abc", "x-token: ***"},
      // The keys are tried in order: "email" gives way to "emailaddress".
      {"EmailAddress=a@b.c email : x", "EmailAddress=*** email : ***"},
      // An escaped line feed does not continue a quoted value.
      {"token=\"ab\\\ncd\" next", "token=*** next"},
      {"token=\"open ended", "token=*** ended"},
      {"TOKEN=abc", "TOKEN=***"},
      // Keys inside longer words are not keys.
      {"accessToken=abc access_token=def tokens=5",
       "accessToken=abc access_token=def tokens=5"},
      // A separator followed only by white space has no value.
      {"password=   ", "password=   "},
      // Credentials.
      {"Bearer short", "Bearer short"},
      {"Bearer abcdefg", "Bearer abcdefg"},
      {"Basic abcdefgh", "Basic ***"},
      {"bearer    abcdefgh1234", "bearer ***"},
      {"Basic dXNlcjpwYXNz", "Basic ***"},
      {"Authorization: Bearer abcdefgh1234", "Authorization: *** ***"},
      // Long Base64-like runs, also inside paths.
      {"id 0123456789abcdef0123456789abcdef done", "id *** done"},
      {"C:\\Data\\instances\\0123456789abcdef0123456789abcdef\\mods",
       "C:\\Data\\instances\\***\\mods"},
      // "/" belongs to Base64, so a long run of a POSIX path goes whole.
      {"at /home/u/.config/kestrune/instances", "at /home/u/.***"},
      {"YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4==", "***"},
      {"short abc123", "short abc123"},
      {"", ""},
      // Bytes that are not UTF-8 are still part of a secret.
      {"password=ab\xff\xfe"
       "cd next",
       "password=*** next"},
      {"{\"token\":\"a\xff"
       "b\"}",
       "{\"token\":\"***\"}"},
      {"Bearer abcd\xff"
       "efghijkl",
       "Bearer abcd\xff"
       "efghijkl"},
      {"wire: data directory ready root=/home/u/.config/kestrune",
       "wire: data directory ready root=/home/u/.config/kestrune"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Redact(c.in), c.want) << "input: " << c.in;
  }
}

}  // namespace
}  // namespace kestrune::platform::logging

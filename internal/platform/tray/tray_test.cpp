/*
 * Checks LabelsFor against a table of language codes, both known and unknown.
 */
#include "internal/platform/tray/tray.hpp"

#include <gtest/gtest.h>

namespace kestrune::platform::tray {
namespace {

TEST(LabelsForTest, PicksTheLanguageRowOrEnglish) {
  struct Case {
    const char* language;
    const char* open;
    const char* quit;
  };
  // The match is exact: "by" has no row (the Belarusian one is "be"), "PL" differs in case from
  // "pl", and an empty code matches nothing, so all three give English.
  const Case cases[] = {
      {"en", "Open Kestrune", "Quit"},     {"pl", "Otwórz Kestrune", "Zakończ"},
      {"be", "Адкрыць Kestrune", "Выхад"}, {"by", "Open Kestrune", "Quit"},
      {"ru", "Открыть Kestrune", "Выход"},
      {"PL", "Open Kestrune", "Quit"},     {"", "Open Kestrune", "Quit"},
  };
  for (const Case& c : cases) {
    Labels labels = LabelsFor(c.language);
    EXPECT_EQ(labels.open, c.open) << c.language;
    EXPECT_EQ(labels.quit, c.quit) << c.language;
  }
}

}  // namespace
}  // namespace kestrune::platform::tray

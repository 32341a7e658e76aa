// The controllers the container binds for the page, against the fixture of
// their binding order, arity and result kind.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/app/app_testing.hpp"
#include "testing/testdata.hpp"

namespace kestrune::app {
namespace {

std::vector<std::string> FixtureRows() {
  std::istringstream text(
      testsupport::ReadTestData(KST_APP_TESTDATA, "bindings.txt"));
  std::vector<std::string> rows;
  for (std::string line; std::getline(text, line);) {
    // Blank lines and lines whose first character is '#' are skipped, so notes in the fixture do
    // not count as bindings.
    if (line.empty() || line.front() == '#') continue;
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> BoundRows(const bridge::Dispatcher& dispatcher) {
  std::vector<std::string> rows;
  for (const bridge::Dispatcher::Bound& bound : dispatcher.Controllers()) {
    for (const bridge::Signature& method : bound.signatures) {
      // The fixture must hold this text exactly: controller, method, arity and result kind, each
      // parted by one space.
      rows.push_back(fmt::format("{} {} {} {}", bound.controller, method.name,
                                 method.arity,
                                 bridge::ResultKindName(method.result)));
    }
  }
  return rows;
}

class BindingsTest : public testkit::HomeTest {};

TEST_F(BindingsTest, BoundControllersFollowTheFixture) {
  std::unique_ptr<Container> container = Start();
  ASSERT_TRUE(container);
  // Vectors compare element by element, so a changed order fails just as a missing method does.
  EXPECT_EQ(BoundRows(container->Controllers()), FixtureRows());
  // Startup never ran, so there is no repair thread to join, but the database is still closed
  // here.
  container->Shutdown(base::Context::Background());
}

}  // namespace
}  // namespace kestrune::app

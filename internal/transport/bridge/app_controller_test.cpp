#include "internal/transport/bridge/app_controller.hpp"

#include <gtest/gtest.h>

#include "internal/buildinfo/version.hpp"

namespace kestrune::bridge {
namespace {

TEST(AppControllerTest, AppInfoAnswersTheFourKeysThroughTheDispatcher) {
  Dispatcher dispatcher;
  AppController::BindTo(dispatcher, std::make_shared<AppController>());
  Reply reply =
      dispatcher.Dispatch(Call{"AppController", "AppInfo", Json::array()});
  ASSERT_TRUE(reply.ok) << reply.body;
  Json info = Json::parse(reply.body);
  EXPECT_EQ(info, (Json{{"name", "Kestrune Launcher"},
                        {"shortName", "Kestrune"},
                        {"version", buildinfo::Version()},
                        {"unofficial", true}}));
}

}  // namespace
}  // namespace kestrune::bridge

#include "internal/transport/bridge/instance_dto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"

namespace kestrune::bridge {
namespace {

base::Time At(int64_t seconds, int64_t nanos = 0) {
  return base::Time(std::chrono::seconds(seconds) +
                    std::chrono::nanoseconds(nanos));
}

// The list's one-pass text must be the very text the JSON tree gives: the
// page and its tests compare records, and nothing may tell the two apart.
TEST(InstanceDtoTest, TheListTextIsTheTreesTextForEveryKindOfRecord) {
  instances::Instance plain{
      .id = "i1",
      .name = "Plain",
      .game_version_id = "1.21.0",
      .game_client = "vanilla",
      .directory = "/d/instances/i1",
      .status = "ready",
      .created_at = At(1767225600),
      .updated_at = At(1767225600),
  };
  instances::Instance full = plain;
  full.id = "i2";
  full.description = "with \"quotes\", a \\ and\na line\tbreak \x01\x1f\x7f";
  full.default_account_id = "acc-1";
  full.cover_path = "/d/covers/i2.png";
  full.launch_arguments = {"--tracelog", "", "ünïcödé ✓ 🎮"};
  full.environment_variables = {{"B", "2"}, {"A", "1"}, {"Ä\"key", "v\n"}};
  full.is_pinned = true;
  full.last_played_at = At(1767229200, 123456789);
  full.updated_at = At(1767229200, 5);
  instances::Instance odd = plain;
  odd.id = "i3";
  odd.name = "bad \xff\xfe utf-8 \xc3 cut";
  odd.default_account_id = "";  // an empty optional text is left out
  odd.cover_path = "";          // no cover address
  odd.game_client = "optimum";
  odd.status = "importing";

  std::vector<InstanceDto> list;
  for (const instances::Instance& instance : {plain, full, odd}) {
    list.push_back(ToInstanceDto(instance));
  }
  list[1].enabled_mod_count = 14;
  list[1].total_mod_count = 15;
  list[1].playtime_seconds = 9223372036854775807;
  list[2].playtime_seconds = -1;

  Json tree = Json::array();
  for (const InstanceDto& dto : list) tree.push_back(ToJson(dto));
  EXPECT_EQ(ToJsonText(list), base::json::Dump(tree));
  EXPECT_EQ(ToJsonText({}), "[]");
}

}  // namespace
}  // namespace kestrune::bridge

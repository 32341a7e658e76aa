#include "internal/app/services.hpp"

#include <gtest/gtest.h>

namespace kestrune::app {
namespace {

struct FirstFeature {
  int* value = nullptr;
};
struct SecondFeature {
  int* value = nullptr;
};

TEST(ServicesTest, EachFeatureIsFoundByItsOwnRecordType) {
  Services services;
  int first = 1;
  int second = 2;
  EXPECT_EQ(services.Find<FirstFeature>(), nullptr);

  const FirstFeature& published = services.Publish(FirstFeature{&first});
  EXPECT_EQ(published.value, &first);
  EXPECT_EQ(services.Find<SecondFeature>(), nullptr)
      << "a record is found only by its own type";
  services.Publish(SecondFeature{&second});

  EXPECT_EQ(services.Get<FirstFeature>().value, &first);
  EXPECT_EQ(services.Get<SecondFeature>().value, &second);
  EXPECT_EQ(&services.Get<FirstFeature>(), services.Find<FirstFeature>());
  EXPECT_EQ(&services.Get<FirstFeature>(), &published)
      << "later records leave earlier ones where they are";
}

}  // namespace
}  // namespace kestrune::app

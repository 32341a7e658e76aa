// What the features built, for the features wired after them, for the
// controllers and for the container's start and shut-down. Each feature
// declares its own record in its wiring header (`NewsServices` in
// news_wiring.hpp) and its wiring function publishes it once; readers look
// it up by type. A new feature therefore adds its record to its own header
// instead of to a list here. Filled on the start-up thread and only read
// afterwards; the objects the records point to belong to the keeper.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace kestrune::app {

class Services {
 public:
  Services() = default;
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Keeps the feature's record; a second record of one type is a wiring
  // fault and ends the process.
  template <typename Feature>
  const Feature& Publish(Feature feature) {
    auto [it, added] =
        records_.try_emplace(std::type_index(typeid(Feature)),
                             std::make_shared<Feature>(std::move(feature)));
    if (!added) PublishedTwice(typeid(Feature));
    return *static_cast<const Feature*>(it->second.get());
  }

  // The record of a feature wired earlier; asking before its wiring ran is
  // a fault of the wiring order and ends the process.
  template <typename Feature>
  const Feature& Get() const {
    const Feature* record = Find<Feature>();
    if (record == nullptr) NotWiredYet(typeid(Feature));
    return *record;
  }

  // Null until the feature is wired.
  template <typename Feature>
  const Feature* Find() const {
    auto it = records_.find(std::type_index(typeid(Feature)));
    if (it == records_.end()) return nullptr;
    return static_cast<const Feature*>(it->second.get());
  }

 private:
  [[noreturn]] static void PublishedTwice(const std::type_info& feature);
  [[noreturn]] static void NotWiredYet(const std::type_info& feature);

  std::unordered_map<std::type_index, std::shared_ptr<const void>> records_;
};

}  // namespace kestrune::app

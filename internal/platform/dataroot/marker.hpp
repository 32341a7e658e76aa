#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.hpp"

namespace kestrune::platform::dataroot {

inline constexpr char kPhaseCopy[] = "copy";
inline constexpr char kPhaseFinalize[] = "finalize";

// The pending marker: a move under way, as recorded in data-root-pending.
struct Marker {
  std::string from;
  std::string to;
  std::string
      copy_target;  // the staging folder; empty: the copy went into `to`
  std::string phase;
  int64_t source_pid = 0;
  bool target_created = false;
  bool committed = false;
  std::string owner_file;

  // The folder that receives the copy.
  const std::string& CopyTarget() const {
    return copy_target.empty() ? to : copy_target;
  }
};

// Compact JSON with the keys in their fixed order; empty optional keys left
// out.
std::string EncodeMarker(const Marker& marker);
base::Result<Marker> DecodeMarker(std::string_view text);

}  // namespace kestrune::platform::dataroot

// The record of package writes in progress: before a write creates its
// partial files beside the export target, the target is noted in a file
// of the journal folder, and the note goes once the write has ended. A
// start after a crash removes the partial files of the noted targets, and
// only those: "<target>.partial" and the ZIP library's own temporary
// "<target>.partial.<6 characters>", both no older than the note.
#pragma once

#include <string>

#include "base/error.hpp"

namespace kestrune::platform::instancepackage {

class ExportJournal {
 public:
  // An empty folder keeps no notes.
  explicit ExportJournal(std::string folder) : folder_(std::move(folder)) {}

  // Notes the target; returns the note's path ("" when there is none).
  base::Result<std::string> Note(const std::string& target) const;
  // Removes a note; a failure is only logged.
  static void Drop(const std::string& note);
  // At start-up, before any export runs.
  void SweepLeftovers() const;

 private:
  std::string folder_;
};

}  // namespace kestrune::platform::instancepackage

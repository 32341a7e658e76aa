// The shell's native file and folder dialogs as controllers open them.
// Every dialog is modal to the window and returns once the user has chosen;
// a cancelled dialog answers an empty path (an empty list) and no error, a
// dialog that cannot be shown answers its error. Callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace kestrune::bridge {

// One entry of a dialog's file-type list: "Text files (*.txt)" showing the
// files that match any of `patterns` ("*.txt;*.log", separated by ';';
// matched without regard to letter case).
struct FileFilter {
  std::string name = {};
  std::string patterns = {};
};

struct FileDialog {
  std::string title = {};
  // Shown in this order, the first one selected; none: every file.
  std::vector<FileFilter> filters = {};
  // The file name a save dialog proposes; ignored by the others.
  std::string proposed_name = {};
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual base::Result<std::string> OpenFile(const FileDialog& dialog) = 0;
  virtual base::Result<std::vector<std::string>> OpenFiles(
      const FileDialog& dialog) = 0;
  // Asks before replacing an existing file.
  virtual base::Result<std::string> SaveFile(const FileDialog& dialog) = 0;
  virtual base::Result<std::string> OpenFolder(const FileDialog& dialog) = 0;
};

// Stands in for the window's dialogs where there is no window: every
// dialog fails with "no window is open to show the dialog".
class NoDialogs final : public Dialogs {
 public:
  base::Result<std::string> OpenFile(const FileDialog& dialog) override;
  base::Result<std::vector<std::string>> OpenFiles(
      const FileDialog& dialog) override;
  base::Result<std::string> SaveFile(const FileDialog& dialog) override;
  base::Result<std::string> OpenFolder(const FileDialog& dialog) override;
};

}  // namespace kestrune::bridge

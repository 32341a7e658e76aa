// The window's file and folder dialogs: GTK file choosers, shown on the GTK
// main thread while the calling thread waits for the user's choice.
#pragma once

#include <gtk/gtk.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/transport/bridge/dialogs.hpp"

namespace kestrune::shell {

// GTK matches file-name patterns with letter case; "*.zip" becomes
// "*.[zZ][iI][pP]" so that "MOD.ZIP" is offered too.
std::string CaseBlindPattern(std::string_view pattern);

class GtkDialogs final : public bridge::Dialogs {
 public:
  // Dialogs open over `parent` from now on, and a wait ends "cancelled"
  // once `ctx` ends (the window's run has ended: no answer can come). On
  // the main thread; again after a reload is fine.
  void Attach(GtkWindow* parent, const base::Context& ctx);

  // Each returns once the user has chosen or cancelled. Called from any
  // thread but the main one, whose run loop shows the dialog.
  base::Result<std::string> OpenFile(const bridge::FileDialog& dialog) override;
  base::Result<std::vector<std::string>> OpenFiles(
      const bridge::FileDialog& dialog) override;
  base::Result<std::string> SaveFile(const bridge::FileDialog& dialog) override;
  base::Result<std::string> OpenFolder(
      const bridge::FileDialog& dialog) override;

 private:
  struct Pending;
  base::Result<std::vector<std::string>> Run(GtkFileChooserAction action,
                                             const bridge::FileDialog& dialog,
                                             bool several);
  static void Show(GtkWindow* parent, GtkFileChooserAction action,
                   const bridge::FileDialog& request, bool several,
                   std::shared_ptr<Pending> pending);

  std::mutex mu_;
  GtkWindow* parent_ = nullptr;  // guarded by mu_; used on the main thread
  base::Context ctx_;
};

}  // namespace kestrune::shell

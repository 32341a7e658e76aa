// One wiring function per feature: it builds the feature's adapters and
// services from the core and the services wired before it, keeps them in
// core.keep and publishes what others use in `services`. Start-up calls
// them in dependency order (wire.cpp); BindControllers binds the page's
// controllers in their binding order last.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::app {

// The shell's ports: the folder and address opener and the window's file
// dialogs, as the options give them, else the desktop's opener and dialogs
// that fail for want of a window.
void WireShell(Core& core, Services& services);

// The HTTPS file downloader and the shared download manager, limited by
// the DownloadsParallel setting read at start (at least 1).
void WireDownloads(Core& core, Services& services);

// The game-version services behind one Capabilities, and the .NET
// detector the launch coordinator takes.
void WireVersions(Core& core, Services& services);

// Rich presence over the Discord client.
void WirePresence(Core& core, Services& services);

// The account rows and the credential store.
void WireCredentials(Core& core, Services& services);

// Sign-in and the account service over the account rows and the credential
// store; needs WireCredentials.
void WireAccounts(Core& core, Services& services);

// The settings service and the data-folder move.
void WireSettings(Core& core, Services& services);

// Favourite servers and the public server list.
void WireServers(Core& core, Services& services);

// The news feed, its cache and the seen ids.
void WireNews(Core& core, Services& services);

// The running-game registry, the game process launcher and the play-time
// statistics.
void WireLaunching(Core& core, Services& services);

// Instance records, their folders, covers, deletion and cloning; after
// the game versions and launching, whose registry is the instances' lock.
void WireInstances(Core& core, Services& services);

// Instance package export, inspection and import.
void WirePackages(Core& core, Services& services);

// The import of an existing game data folder; after the instances, whose
// creation it fills with the copy.
void WireDataImport(Core& core, Services& services);

// The handler that serves instance covers to the page; after the
// instances.
void WireInstanceCovers(Core& core, Services& services);

// The launcher's self-update: the release feed, its own download manager,
// the signature check and the hand-over helper.
void WireUpdates(Core& core, Services& services);

// The instance controller and the instance-package controller, at their
// places among the controllers.
void BindInstanceController(Core& core, const Services& services,
                            bridge::Dispatcher& controllers);
void BindInstancePackageController(Core& core, const Services& services,
                                   bridge::Dispatcher& controllers);

// Every controller the page reaches, in binding order.
void BindControllers(Core& core, const Services& services,
                     bridge::Dispatcher& controllers);

}  // namespace kestrune::app

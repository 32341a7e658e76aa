/*
 * Undoes creations that never finished: it cleans the folder of each record still marked as
 * importing, then deletes that record, then drops the journals that are no longer needed. The
 * folder goes before the record, so when cleaning fails the record stays and a later run finds it
 * again. Errors are collected and returned joined at the end; only a failure to list the journals
 * stops the work before anything is touched.
 */
#include "internal/instances/repair.hpp"

#include <map>
#include <set>
#include <vector>

#include "base/log.hpp"
#include "base/path.hpp"

namespace kestrune::instances {

namespace {

// The folder lies directly in the launcher's own instances folder.
bool LauncherMade(const RepairPorts& ports, const std::string& directory) {
  // With instances_dir "/d/instances", the folder "/d/instances/a" gives "a" and passes, while
  // "/d/instances/a/b" gives "a/b" and is refused for its slash.
  std::optional<std::string> relative =
      base::RelativeInside(ports.instances_dir, directory);
  return relative && !relative->empty() &&
         relative->find('/') == std::string::npos;
}

base::Status RemoveAddedFiles(const RepairPorts& ports,
                              const ImportJournal::Entry& entry) {
  // Without the marker the import never reached the folder.
  if (!ports.files->IsRegularFile(entry.directory + "/" + ports.marker_name)) {
    return base::Ok();
  }
  return ports.files->RemoveAdded(entry.directory, entry.before);
}

base::Status RemoveFolder(const RepairPorts& ports, const Instance& instance,
                          const ImportJournal::Entry* entry) {
  // A journal outranks the location: even a folder the launcher made loses just the added files
  // when an entry exists for it.
  if (entry != nullptr) return RemoveAddedFiles(ports, *entry);
  if (LauncherMade(ports, instance.directory)) {
    // A kill after the folder went and before the record did.
    KST_ASSIGN(std::optional<std::set<std::string>> there,
               ports.files->Snapshot(instance.directory));
    if (!there) return base::Ok();
    return ports.remove_directory(instance.directory);
  }
  base::log::Warn("kept the folder of an interrupted import",
                  {{"instanceId", instance.id},
                   {"directory", instance.directory}});
  return base::Ok();
}

}  // namespace

base::Status RepairInterruptedCreations(const base::Context& ctx,
                                        const RepairPorts& ports,
                                        std::vector<Instance>& all) {
  std::vector<ImportJournal::Entry> journals;
  if (ports.journal != nullptr) {
    KST_ASSIGN(journals, ports.journal->List());
  }
  // Points into `journals`, which must not change while the map is in use. When two entries name
  // one directory, the later one wins.
  std::map<std::string, const ImportJournal::Entry*> journal_of;
  for (const ImportJournal::Entry& entry : journals) {
    journal_of[entry.directory] = &entry;
  }
  // Covers finished instances too, so the journal of a completed import counts as owned and is
  // forgotten without touching its files.
  std::map<std::string, const Instance*> owner_of;
  for (const Instance& instance : all) owner_of[instance.directory] = &instance;

  std::vector<base::Error> failures;
  std::set<std::string> unrepaired;  // their journals stay for a later start
  std::set<std::string> gone;        // ids of the records removed
  for (const Instance& instance : all) {
    if (instance.status != kStatusImporting) continue;
    auto found = journal_of.find(instance.directory);
    const ImportJournal::Entry* entry =
        found == journal_of.end() ? nullptr : found->second;
    base::Status repaired = RemoveFolder(ports, instance, entry);
    // Reached only once the folder is dealt with; the record is what leads a later run back to
    // this folder.
    if (repaired) repaired = ports.repository->DeleteInstance(ctx, instance.id);
    if (!repaired) {
      unrepaired.insert(instance.directory);
      failures.push_back(repaired.error());
      continue;
    }
    gone.insert(instance.id);
    base::log::Warn("removed an instance a crash left unfinished",
                    {{"instanceId", instance.id},
                     {"name", instance.name},
                     {"directory", instance.directory}});
  }
  for (const ImportJournal::Entry& entry : journals) {
    if (unrepaired.contains(entry.directory)) continue;
    // A kill before the record was saved: the folder may hold the marker.
    if (!owner_of.contains(entry.directory)) {
      if (base::Status removed = RemoveAddedFiles(ports, entry); !removed) {
        failures.push_back(removed.error());
        continue;
      }
    }
    // Comes after the removal because the entry's `before` list is needed to try that removal
    // again.
    if (base::Status forgotten = ports.journal->Forget(entry.id); !forgotten) {
      failures.push_back(forgotten.error());
    }
  }
  // Waits until both loops are done, since `owner_of` points into `all` and erasing would move its
  // elements.
  std::erase_if(all, [&gone](const Instance& instance) {
    return gone.contains(instance.id);
  });
  if (failures.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(failures)));
}

}  // namespace kestrune::instances

#pragma once
// Deleting from the archive: "Clear Archive" (everything below the roots of the archiving
// profiles) and "Delete Last saved" (the files the last run created). Both ask first, show
// progress and stop at a cancel between two files. Paths are file-system paths; nothing below a
// root is ever followed through a symbolic link (links themselves are removed).
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archiveindex.h"
#include "archive/archivemanifest.h"
#include "platform/job.h"

namespace corvana {

class TQVProfileList;

// One profile as "Clear Archive" sees it, in the order of the profile tree walk.
struct TArchiveRootEntry {
  uint8_t SaveType = 0;
  std::string RootPath;
};

// "Clear Archive": for every archiving profile whose root was not met yet (compared without
// regard to case), asks (No the default, the question says how many files go and how many
// stay), and on Yes deletes the files of the root's manifest that still have their recorded
// size and time, then the folders left empty, and shows the start page. Files the manifest does
// not list stay. A root without a manifest is not cleared: the host is told why and offered to
// open the folder in the file manager. A root that is the user's home folder (or holds it) or
// the root of a file system is never cleared. Stops at a cancel. Returns the number of roots
// deleted from.
int ClearArchive(IJobSink& host, const std::vector<TArchiveRootEntry>& profiles,
                 const std::string& dataFolder);
// The same over the profile tree: give the root group's SubProfiles.
int ClearArchive(IJobSink& host, const TQVProfileList& profiles, const std::string& dataFolder);
// The profiles of the list and of their sub-profiles, depth first (a profile before its
// sub-profiles), as "Clear Archive" walks them.
std::vector<TArchiveRootEntry> ArchiveRootsOf(const TQVProfileList& profiles);

// "Delete Last saved": asks, deletes the files the last run created and then the folders it
// created that are left empty (deepest first), empties both lists and rebuilds the index.
// Nothing outside the run's roots is touched, a root itself is never removed, and no symbolic
// link is followed on the way to a file or folder. False when declined or cancelled (a cancel
// leaves the lists as they were).
bool DeleteLastSaved(IJobSink& host, const TArchiveIndexOptions& options,
                     std::vector<std::string>& lastSavedFiles,
                     std::vector<std::string>& createdFolders,
                     const std::vector<std::string>& runRoots);

// Why "Clear Archive" refuses a root ("" when it does not): the root, after resolving links,
// is "/", a mount point, the home folder home or a folder above it.
std::string ClearArchiveRefusal(const std::string& root, const std::string& home);

// The questions of the two commands.
TQuestion ClearArchiveRootQuestion(const std::string& root, const TClearPlan& plan);
TQuestion OpenArchiveFolderQuestion(const std::string& root);
TQuestion DeleteLastSavedQuestion();

}  // namespace corvana

/*
 * Turns folder paths into ini keys and reads or writes profile numbers under them, in the section
 * named by FCurrent. A lookup goes from folder to key to number and then searches the profile tree
 * for that ID, so a binding holds no pointer. Writes pass through Change, which reports an
 * EIniFileError instead of letting it escape, so a failed save does not stop the command. FSets is
 * kept from becoming empty, because the fallbacks take its first element. The bulk commands
 * collect their folders first, then write them inside one update of the file.
 */
#include "archive/profilesets.h"
#include "platform/text.h"

#include <utility>

#include "platform/paths.h"

namespace corvana {
namespace {

bool SameSetName(std::string_view a, std::string_view b) { return LowerAnsi(a) == LowerAnsi(b); }

}  // namespace

std::string ProfileSetsNotSavedText(const std::string& reason) {
  return "Warning: the profile sets could not be saved (" + reason +
         "). The folder profiles changed now hold until the program closes; the next change "
         "that can be saved writes them too.";
}

std::string DeleteProfileSetQuestion(const std::string& name) {
  return "Do you want to delete \"" + name + "\" Profile Set ?";
}

std::string ProfileSetsFileName(const std::string& dataFolder, const std::string& programName) {
  std::string base = ExtractFileName(programName);
  std::string ext = ExtractFileExt(base);
  base.resize(base.size() - ext.size());
  if (dataFolder.empty()) return base + ".fpr";
  return IncludeTrailingDelimiter(dataFolder) + base + ".fpr";
}

std::string FolderKey(const TCustomFolderRec& folder) { return folder.GetFolderPath(true); }

// A plain key holds no "%" followed by two hexadecimal digits, while an encoded one has at least
// one such group, so the two forms cannot collide. For example "A=B" becomes "A%3DB", and a folder
// really named "A%3DB" becomes "A%253DB".
std::string ProfileSetKey(std::string_view path) {
  if (path.empty()) return {};
  bool encode = path.front() == '[' || IsIniBlank(path.front()) || IsIniBlank(path.back());
  for (size_t i = 0; i < path.size() && !encode; ++i) {
    char c = path[i];
    if (c == '=' || c == '\r' || c == '\n' || c == '\0') encode = true;
    else if (c == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
             HexValue(path[i + 2]) >= 0)
      encode = true;
  }
  if (!encode) return std::string(path);
  // Percent-encoded: every "%" and every character the file cannot hold; blanks only where
  // they would be trimmed (at either end).
  static const char kDigits[] = "0123456789ABCDEF";
  // The range [first, last) is the path without its outer blanks. For a path of blanks only, first
  // reaches the end, so the test i < first encodes the whole text.
  size_t first = 0, last = path.size();
  while (first < last && IsIniBlank(path[first])) ++first;
  while (last > first && IsIniBlank(path[last - 1])) --last;
  std::string out;
  out.reserve(path.size() + 16);
  for (size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    bool special = c == '%' || c == '=' || c == '[' || c == ']' || c < 0x20 || c == 0x7F ||
                   c == 0x1A || i < first || i >= last;
    if (special) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ProfileSetMenuCaption(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// Undoes ProfileSetMenuCaption: "R&&D" gives "R&D", while "&Work" gives "Work". The pair is tested
// from the left, and its second "&" is skipped so that it is not read as a mark of its own.
std::string ProfileSetNameFromCaption(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

// ---- TProfileSets ---------------------------------------------------------------------------

TProfileSets::TProfileSets(std::string fileName, const TQVProfileList* profiles)
    : FIni(std::move(fileName)), FProfiles(profiles) {}

void TProfileSets::LoadProfileSets() {
  FSets.clear();
  // A file that cannot be read counts as one without sections, so loading still ends with a usable
  // list.
  try {
    FSets = FIni.ReadSections();
  } catch (const Exception&) {
    FSets.clear();
  }
  if (FSets.empty()) FSets.push_back(kDefaultProfileSetName);
  // Run again with the present name because the new list may lack it or spell it in another case;
  // FCurrent then takes the spelling of the list.
  SetCurrentProfileSet(FCurrent);
}

int TProfileSets::IndexOfSet(std::string_view name) const {
  for (size_t i = 0; i < FSets.size(); ++i)
    if (SameSetName(FSets[i], name)) return static_cast<int>(i);
  return -1;
}

void TProfileSets::SetCurrentProfileSet(const std::string& name) {
  int i = IndexOfSet(name);
  FCurrent = i >= 0 ? FSets[static_cast<size_t>(i)] : FSets.front();
}

std::string TProfileSets::LabelCaption() const { return kProfileSetLabelPrefix + FCurrent; }

int32_t TProfileSets::FolderProfileID(const TCustomFolderRec& folder) const {
  std::string key = ProfileSetKey(FolderKey(folder));
  if (key.empty()) return -1;
  // A read error gives the same answer as a missing key, so lookups do not throw it at the caller.
  try {
    return FIni.ReadInteger(FCurrent, key, -1);
  } catch (const Exception&) {
    return -1;
  }
}

TQVProfile* TProfileSets::FolderProfile(const TCustomFolderRec& folder) const {
  if (!FProfiles) return nullptr;
  int32_t id = FolderProfileID(folder);
  if (id < 0) return nullptr;
  return FindProfileByID(*FProfiles, id, true);
}

template <class F>
void TProfileSets::Change(F&& change) {
  try {
    change();
    // Told again only once the file holds everything (a write that changed nothing, or one
    // gathered in an update, proves nothing).
    if (!FIni.Modified()) FWriteFailureTold = false;
  } catch (const EIniFileError& e) {
    // Without a handler the flag stays false, so one installed later still hears of the next
    // failure. With a handler, the flag is set before the call, so a failure during the call is
    // not told again.
    if (FWriteFailureTold || !OnWriteFailed) return;
    FWriteFailureTold = true;
    OnWriteFailed(ProfileSetsNotSavedText(e.what()));
  }
}

void TProfileSets::Write(const std::string& section, const std::string& key, int32_t value) {
  Change([&] { FIni.WriteInteger(section, key, value); });
}

void TProfileSets::WriteFolder(const TCustomFolderRec& folder, int32_t id) {
  std::string key = ProfileSetKey(FolderKey(folder));
  if (key.empty()) throw EProfileSetError(kNoFolderKey);
  Write(FCurrent, key, id);
}

void TProfileSets::SetFolderProfile(const TCustomFolderRec& folder, TQVProfile* profile) {
  // The number must exist before WriteFolder runs, otherwise 0 would be stored and the binding
  // would not identify this profile.
  if (profile && profile->ID() == 0 && profile->Owner()) AssignAutomaticIDs(profile);
  WriteFolder(folder, profile ? profile->ID() : -1);
}

void TProfileSets::SwitchProfileSet(const std::string& name) {
  // Must come before FCurrent changes. The set list is rebuilt from the file's sections, so a set
  // with no folder keys would be gone at the next load without this entry.
  Write(FCurrent, kProfileSetDummyKey, 0);
  int i = IndexOfSet(name);
  FCurrent = i >= 0 ? FSets[static_cast<size_t>(i)] : name;
}

std::string TProfileSets::CheckNewProfileSetName(const std::string& name) const {
  std::string trimmed = TrimBlanks(name);
  if (trimmed.empty() || trimmed.find_first_of(std::string("]\r\n\0", 4)) != std::string::npos)
    throw EProfileSetError(kInvalidProfileName);
  // The names are joined with a line break, which the trimmed name cannot contain, so a match
  // never spans two names. With "Default Profiles" present, "fault" is refused but "Default
  // Profiles 2" is accepted.
  std::string all;
  for (const std::string& s : FSets) {
    if (!all.empty()) all += "\r\n";
    all += s;
  }
  if (LowerAnsi(all).find(LowerAnsi(trimmed)) != std::string::npos)
    throw EProfileSetError(kProfileNameExists);
  return trimmed;
}

void TProfileSets::NewProfileSet(const std::string& name) {
  std::string trimmed = CheckNewProfileSetName(name);
  FSets.push_back(trimmed);
  SwitchProfileSet(trimmed);
}

bool TProfileSets::DeleteProfileSet(const std::string& name) {
  int i = IndexOfSet(name);
  if (i < 0) return false;
  // A copy is needed because the element is erased below, and it carries the list's own spelling
  // for the section name.
  std::string stored = FSets[static_cast<size_t>(i)];
  Change([&] { FIni.EraseSection(stored); });
  FSets.erase(FSets.begin() + i);
  if (FSets.empty()) FSets.push_back(kDefaultProfileSetName);
  // Set directly rather than through SwitchProfileSet, whose "Dummy" entry would create the erased
  // section again.
  if (SameSetName(stored, FCurrent)) FCurrent = FSets.front();
  return true;
}

void TProfileSets::AssignProfile(const TCustomFolderRec& folder, TQVProfile* profile) {
  // Goes first for two reasons: it may number the profile, and ID() is read afterwards; and if it
  // throws for a folder without a key, the quick profile and the view setting stay as they were.
  SetFolderProfile(folder, profile);
  FQuickProfile = profile ? profile->ID() : 0;
  ViewFoldersDefaultProfiles = true;
}

TQVProfile* TProfileSets::QuickProfile() const {
  if (!FProfiles) return nullptr;
  // Looked up by ID each time, so a profile deleted since the assignment yields none instead of a
  // dangling pointer.
  TQVProfile* p = FindProfileByID(*FProfiles, FQuickProfile, true);
  return p && p->SaveType() != stGroup ? p : nullptr;
}

// Walks the tree with an explicit stack, parents before children. Nodes above level 2 are passed
// over but still descended into. Folders without a key are left out, so WriteFolder cannot throw
// kNoFolderKey in the middle of an update and leave it open.
template <class F>
void TProfileSets::ForEachFolder(const IProfileFolderNode& root, F&& f) const {
  std::vector<const IProfileFolderNode*> pending{&root};
  while (!pending.empty()) {
    const IProfileFolderNode* n = pending.back();
    pending.pop_back();
    if (n->Level() >= 2 && n->Folder() && !ProfileSetKey(FolderKey(*n->Folder())).empty())
      f(*n->Folder());
    // Pushed last to first, so that the first child is popped first and siblings are visited in
    // tree order.
    for (int i = n->Count() - 1; i >= 0; --i)
      if (const IProfileFolderNode* c = n->Child(i)) pending.push_back(c);
  }
}

void TProfileSets::SetProfileForAll(const IProfileFolderNode& root,
                                    const TCustomFolderRec& selected) {
  TQVProfile* profile = FolderProfile(selected);
  if (profile && profile->ID() == 0 && profile->Owner()) AssignAutomaticIDs(profile);
  int32_t id = profile ? profile->ID() : -1;
  // Decide from the file as it is, then write everything at once.
  std::vector<const TCustomFolderRec*> targets;
  ForEachFolder(root, [&](const TCustomFolderRec& f) {
    TQVProfile* current = FolderProfile(f);
    if (!current || current->SaveType() != stAlwaysSkip) targets.push_back(&f);
  });
  FIni.BeginUpdate();
  for (const TCustomFolderRec* f : targets) WriteFolder(*f, id);
  // EndUpdate runs inside Change so that an error writing the gathered changes is told like that
  // of a single write.
  Change([&] { FIni.EndUpdate(); });
}

void TProfileSets::ResetProfile(const TCustomFolderRec& folder) {
  SetFolderProfile(folder, nullptr);
}

void TProfileSets::ResetAllProfiles(const IProfileFolderNode& root) {
  std::vector<const TCustomFolderRec*> targets;
  ForEachFolder(root, [&](const TCustomFolderRec& f) { targets.push_back(&f); });
  FIni.BeginUpdate();
  for (const TCustomFolderRec* f : targets) WriteFolder(*f, -1);
  Change([&] { FIni.EndUpdate(); });
}

// Any answer other than mbYes, not just a refusal, leaves the bindings untouched and returns
// false.
bool TProfileSets::SetProfileForAll(IJobSink& host, const IProfileFolderNode& root,
                                    const TCustomFolderRec& selected) {
  if (host.Ask({TQuestionKind::qkSetProfileForAll, kSetForAllQuestion}) != mbYes) return false;
  SetProfileForAll(root, selected);
  return true;
}

bool TProfileSets::ResetAllProfiles(IJobSink& host, const IProfileFolderNode& root) {
  if (host.Ask({TQuestionKind::qkResetAllProfiles, kResetAllQuestion}) != mbYes) return false;
  ResetAllProfiles(root);
  return true;
}

bool TProfileSets::DeleteProfileSet(IJobSink& host, const std::string& name) {
  if (host.Ask({TQuestionKind::qkDeleteProfileSet, DeleteProfileSetQuestion(name)}) != mbYes)
    return false;
  return DeleteProfileSet(name);
}

}  // namespace corvana

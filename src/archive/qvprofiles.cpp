#include "archive/qvprofiles.h"
#include "archive/savetypes.h"
#include "platform/text.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/casefold.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "platform/paths.h"

namespace corvana {

namespace {

constexpr int32_t kFormatNumber = 1;
constexpr int32_t kRecordVersion = 9;

}  // namespace

std::string DefaultRootPathFor(const std::string& dataFolder) {
  if (dataFolder.empty()) return "Mail Archive/";
  std::string folder = dataFolder;
  if (folder.back() != '/') folder += '/';
  return folder + "Mail Archive/";
}

std::string FileSystemRootPath(const std::string& stored) {
  if (stored.size() < 2 || stored.back() != '\\') return stored;
  // A root written with '/' folders and a closing '\'.
  if (stored.front() == '/') return stored.substr(0, stored.size() - 1) + "/";
  // The default root of earlier builds: the data folder in Windows form, in ANSI bytes.
  if (stored.front() == '\\' && stored.find('/') == std::string::npos)
    return AnsiToUtf8(ToNativePath(stored));
  return stored;
}

// ---------------------------------------------------------------------------------------------
// TQVProfile

TQVProfile::TQVProfile(const TQVProfileList* context)
    : FSubProfiles(std::make_unique<TQVProfileList>(this)) {
  FData.RootPath = context ? context->DefaultRootPath() : DefaultRootPathFor(std::string());
}

TQVProfile::~TQVProfile() = default;

void TQVProfile::Assign(const TQVProfile* source) {
  if (!source) throw Exception("Source must be TQVProfile");
  if (source != this) FData = source->FData;
}

TQVProfile* TQVProfile::ParentProfile() const { return FOwner ? FOwner->OwnerProfile() : nullptr; }

// ---------------------------------------------------------------------------------------------
// TQVProfileList

TQVProfileList::TQVProfileList(TQVProfile* ownerProfile) : FOwnerProfile(ownerProfile) {}

TQVProfileList::~TQVProfileList() = default;

TQVProfile* TQVProfileList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)].get();
}

int TQVProfileList::IndexOf(const TQVProfile* profile) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == profile) return static_cast<int>(i);
  return -1;
}

TQVProfile* TQVProfileList::Add(std::unique_ptr<TQVProfile> profile) {
  if (!profile) return nullptr;
  profile->FOwner = this;
  FItems.push_back(std::move(profile));
  return FItems.back().get();
}

TQVProfile* TQVProfileList::AddNew() { return Add(std::make_unique<TQVProfile>(this)); }

std::unique_ptr<TQVProfile> TQVProfileList::Extract(TQVProfile* profile) {
  int i = IndexOf(profile);
  if (i < 0) return nullptr;
  std::unique_ptr<TQVProfile> p = std::move(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  p->FOwner = nullptr;
  return p;
}

void TQVProfileList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  std::unique_ptr<TQVProfile> p = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  // p (and its subtree) is freed here, after it left the list.
}

bool TQVProfileList::Remove(TQVProfile* profile) {
  int i = IndexOf(profile);
  if (i < 0) return false;
  Delete(i);
  return true;
}

void TQVProfileList::Clear() {
  std::vector<std::unique_ptr<TQVProfile>> items;
  items.swap(FItems);
  // freed when `items` goes out of scope
}

const TQVProfileList* TQVProfileList::TopList() const {
  const TQVProfileList* list = this;
  while (list->FOwnerProfile && list->FOwnerProfile->Owner()) list = list->FOwnerProfile->Owner();
  return list;
}

TQVProfileList* TQVProfileList::TopList() {
  return const_cast<TQVProfileList*>(static_cast<const TQVProfileList*>(this)->TopList());
}

// ---------------------------------------------------------------------------------------------
// Finders, numbering, creation and removal

namespace {

// A stored profile name (typed text in the International code page, or UTF-8 written by
// hand) and a name typed now (UTF-8, or the stored bytes themselves): the same name when their
// decoded texts match with case folded.
bool SameProfileName(const std::string& stored, std::string_view name) {
  if (SameTextAscii(stored, name)) return true;
  const std::string folded = FoldCase(UndeclaredTextToUtf8(name));
  return FoldCase(RecordTextToUtf8(stored)) == folded ||
         (IsValidUtf8(stored) && FoldCase(stored) == folded);
}

}  // namespace

TQVProfile* FindProfileByName(const TQVProfileList& list, std::string_view name, bool recursive) {
  for (int i = 0; i < list.Count(); ++i)
    if (SameProfileName(list[i]->Name(), name)) return list[i];
  if (recursive)
    for (int i = 0; i < list.Count(); ++i)
      if (TQVProfile* p = FindProfileByName(list[i]->SubProfiles(), name, true)) return p;
  return nullptr;
}

TQVProfile* FindProfileByID(const TQVProfileList& list, int32_t id, bool recursive) {
  if (id < 0) return nullptr;
  for (int i = 0; i < list.Count(); ++i)
    if (list[i]->ID() == id) return list[i];
  if (recursive)
    for (int i = 0; i < list.Count(); ++i)
      if (TQVProfile* p = FindProfileByID(list[i]->SubProfiles(), id, true)) return p;
  return nullptr;
}

namespace {

void CollectIDs(const TQVProfileList& list, int32_t& highest, std::set<int32_t>* used) {
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list[i];
    if (p->ID() > highest) highest = p->ID();
    if (used && p->ID() > 0) used->insert(p->ID());
    CollectIDs(p->SubProfiles(), highest, used);
  }
}

// Hands out the next number. Past the largest 32-bit number, the lowest numbers not in use are
// taken instead, so that numbers stay distinct and positive.
class IdDispenser {
public:
  explicit IdDispenser(TQVProfileList& list) : FList(list), FNext(HighestID(list)) {}
  int32_t Next() {
    if (FNext < std::numeric_limits<int32_t>::max()) return ++FNext;
    if (!FUsedLoaded) {
      int32_t dummy = -1;
      CollectIDs(FList, dummy, &FUsed);
      FUsedLoaded = true;
    }
    while (FUsed.count(FLowest)) ++FLowest;
    FUsed.insert(FLowest);
    return FLowest;
  }

private:
  TQVProfileList& FList;
  int32_t FNext;
  bool FUsedLoaded = false;
  std::set<int32_t> FUsed;
  int32_t FLowest = 1;
};

void NumberList(TQVProfileList& list, IdDispenser& ids) {
  for (int i = 0; i < list.Count(); ++i) {
    TQVProfile* p = list[i];
    if (p->ID() == 0) p->SetID(ids.Next());
    NumberList(p->SubProfiles(), ids);
  }
}

}  // namespace

int32_t HighestID(const TQVProfileList& list) {
  int32_t highest = -1;
  if (list.LastID > highest) highest = list.LastID;
  CollectIDs(list, highest, nullptr);
  return highest;
}

void AssignAutomaticIDs(TQVProfileList& list) {
  IdDispenser ids(list);
  NumberList(list, ids);
}

void AssignAutomaticIDs(TQVProfile* profile) {
  if (!profile || !profile->Owner())
    throw Exception("Profiles must belong to a list for automatic ID creation");
  AssignAutomaticIDs(*profile->Owner()->TopList());
}

TQVProfile* CreateProfile(TQVProfileList& list) {
  TQVProfile* profile = list.AddNew();
  std::string base;
  if (TQVProfile* owner = list.OwnerProfile()) {
    profile->Assign(owner);
    if (profile->SaveType() == stGroup) profile->SetSaveType(stMailWithAttachments);
    base = owner->Name() + " - ";
  } else {
    base = "New profile ";
  }
  for (long long n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    bool taken = false;
    for (int i = 0; i < list.Count() && !taken; ++i)
      taken = list[i] != profile && SameTextAscii(list[i]->Name(), name);
    if (!taken) {
      profile->SetName(name);
      break;
    }
  }
  profile->SetID(0);
  return profile;
}

bool RemoveProfile(TQVProfileList& list, TQVProfile* profile) {
  if (!profile) return false;
  if (list.Remove(profile)) return true;
  for (int i = 0; i < list.Count(); ++i)
    if (RemoveProfile(list[i]->SubProfiles(), profile)) return true;
  return false;
}

bool DeleteProfile(TQVProfileList& top, TQVProfile* profile) {
  if (!profile) return false;
  if (TQVProfileList* holder = profile->Owner()) {
    TQVProfileList& children = profile->SubProfiles();
    while (!children.Empty()) holder->Add(children.Extract(children[0]));
  }
  return RemoveProfile(top, profile);
}

TQVProfile* CreateRootGroup(TQVProfileList& top) {
  TQVProfile* root = CreateProfile(top);
  root->SetSaveType(stGroup);
  root->SetName(kRootGroupName);
  return root;
}

// ---------------------------------------------------------------------------------------------
// The profiles file

namespace {

class Reader {
public:
  explicit Reader(std::string_view data) : FData(data) {}
  size_t Remaining() const { return FData.size() - FPos; }
  size_t Position() const { return FPos; }
  bool AtEnd() const { return FPos >= FData.size(); }

  int32_t Int32() {
    Need(4, "a number");
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(FData[FPos + i]);
    FPos += 4;
    return static_cast<int32_t>(v);
  }
  bool Flag() {
    Need(1, "a flag");
    return FData[FPos++] != 0;
  }
  void Skip(size_t n) {
    Need(n, "reserved bytes");
    FPos += n;
  }
  std::string String() {
    size_t at = FPos;
    int32_t n = Int32();
    if (n < 0)
      throw EProfilesFileError("Stream read error: invalid string length " + std::to_string(n) +
                               " at offset " + std::to_string(at) + " of the profiles file");
    if (static_cast<size_t>(n) > Remaining())
      throw EProfilesFileError("Stream read error: a string of " + std::to_string(n) +
                               " bytes at offset " + std::to_string(at) +
                               " runs past the end of the profiles file");
    std::string s(FData.substr(FPos, static_cast<size_t>(n)));
    FPos += static_cast<size_t>(n);
    return s;
  }

private:
  void Need(size_t n, const char* what) const {
    if (n > Remaining())
      throw EProfilesFileError(std::string("Stream read error: a profile record runs past the end "
                                           "of the profiles file (") +
                               what + " at offset " + std::to_string(FPos) + ")");
  }
  std::string_view FData;
  size_t FPos = 0;
};

void ReadRecord(Reader& r, TQVProfile& p, const std::string& defaultRoot) {
  size_t at = r.Position();
  int32_t version = r.Int32();
  if (version < 1 || version > kRecordVersion)
    throw EProfilesFileError("Unknown profile record version (" + std::to_string(version) +
                             ") at offset " + std::to_string(at) + " of the profiles file");
  TQVProfileData& d = p.Data();
  p.SetID(r.Int32());
  p.SetParentID(r.Int32());
  d.Name = r.String();
  d.RootPath = r.String();
  d.SavingPattern = r.String();
  if (version >= 8) d.IncludeMailInfos = r.Flag();
  else d.IncludeMailInfos = false;  // records before the option existed did not write the block
  if (version >= 2) d.Reserved = r.String();
  d.ForceYMDDates = r.Flag();
  d.DatesWithTime = r.Flag();
  d.DateWithSeconds = r.Flag();
  d.UseDateSeparator = r.Flag();
  d.StampWithMailDate = r.Flag();
  d.IncludeParentFolderNames = r.Flag();
  d.SaveAgainExisting = r.Flag();
  d.MarkWithHash = r.Flag();
  d.MarkAsDeleted = r.Flag();
  d.SaveType = static_cast<uint8_t>(static_cast<uint32_t>(r.Int32()) & 0xFF);
  if (version == 4 || version == 5) r.Skip(2);
  if (version >= 3) {
    d.IncludeExtensions = r.String();
    d.ExcludeExtensions = r.String();
  }
  if (version >= 5) d.SkipSameNameDateTime = r.Flag();
  if (version >= 7) d.AttachedMailsAsAttachments = r.Flag();
  if (version >= 9) d.SaveWithFolderStructure = r.Flag();
  if (version >= 6 && d.RootPath.empty()) d.RootPath = defaultRoot;
  d.RootPath = FileSystemRootPath(d.RootPath);
}

}  // namespace

// Access to the list's items for the tree rebuild of a loaded file.
struct ProfileListAccess {
  static std::vector<std::unique_ptr<TQVProfile>>& Items(TQVProfileList& l) { return l.FItems; }
  static void SetOwner(TQVProfile* p, TQVProfileList* owner) { p->FOwner = owner; }
};

namespace {

// Rebuilds the tree of a loaded list: each profile whose ParentID names a profile of the list
// (searched over the whole tree, first match) moves to the end of that profile's sub-profiles;
// the others stay at the top in file order. A move that would put a profile inside its own
// subtree (a cycle of parent numbers) or nest deeper than kMaxProfileDepth is not made: the
// profile stays at the top.
class TreeBuilder {
public:
  explicit TreeBuilder(TQVProfileList& list) : FList(list) {}

  void Run() {
    auto& items = ProfileListAccess::Items(FList);
    // With distinct numbers the first match is the only match wherever it lies in the tree, so
    // a lookup table gives the same result as the search. Files with repeated numbers use the
    // search itself unless they are too big for it.
    std::unordered_map<int32_t, TQVProfile*> byId;
    bool distinct = true;
    for (auto& p : items) {
      if (p->ID() < 0) continue;
      if (!byId.emplace(p->ID(), p.get()).second) distinct = false;
    }
    if (distinct || items.size() > 4096) {
      // Moved profiles leave an empty slot, removed at the end (no shifting while building).
      for (size_t i = 0; i < items.size(); ++i) {
        TQVProfile* p = items[i].get();
        auto it = byId.find(p->ParentID());
        if (p->ParentID() < 0 || it == byId.end()) continue;
        TQVProfile* parent = it->second;
        if (!CanNest(p, parent)) continue;
        std::unique_ptr<TQVProfile> moved = std::move(items[i]);
        ProfileListAccess::SetOwner(moved.get(), nullptr);
        Attach(std::move(moved), parent);
      }
      std::erase_if(items, [](const std::unique_ptr<TQVProfile>& p) { return !p; });
    } else {
      int i = 0;
      while (i < FList.Count()) {
        TQVProfile* p = FList[i];
        TQVProfile* parent = FindProfileByID(FList, p->ParentID(), true);
        if (parent && CanNest(p, parent)) Attach(FList.Extract(p), parent);
        else ++i;
      }
    }
  }

private:
  int Height(TQVProfile* p) const {
    auto it = FHeight.find(p);
    return it == FHeight.end() ? 0 : it->second;
  }

  // Whether p may go below parent: parent is not p nor inside p's subtree, and the deepest
  // profile of p's subtree stays within the depth limit.
  bool CanNest(TQVProfile* p, TQVProfile* parent) const {
    int depth = 1;  // depth of `parent`, a top-level profile having depth 1
    for (TQVProfile* q = parent; q; q = q->ParentProfile()) {
      if (q == p) return false;
      if (q->Owner() == &FList || !q->Owner()) break;
      ++depth;
    }
    return depth + 1 + Height(p) <= kMaxProfileDepth;
  }

  void Attach(std::unique_ptr<TQVProfile> p, TQVProfile* parent) {
    int h = Height(p.get()) + 1;
    parent->SubProfiles().Add(std::move(p));
    for (TQVProfile* q = parent; q; q = q->ParentProfile(), ++h) {
      int& stored = FHeight[q];
      if (stored >= h) break;
      stored = h;
      if (q->Owner() == &FList || !q->Owner()) break;
    }
  }

  TQVProfileList& FList;
  std::unordered_map<TQVProfile*, int> FHeight;
};

// Visits the profiles in the order FindProfileByID meets them: a list's items, then the
// sub-lists of its items in order.
template <class F>
void VisitInSearchOrder(TQVProfileList& list, F&& visit) {
  for (int i = 0; i < list.Count(); ++i) visit(list[i]);
  for (int i = 0; i < list.Count(); ++i) VisitInSearchOrder(list[i]->SubProfiles(), visit);
}

// Numbers are meant to be distinct. A repeated number of a damaged file stays with the profile
// that a search by number finds; the others lose it (ID 0) and get fresh numbers at the next
// save, so that the file written next describes the same tree without ambiguity.
void ClearRepeatedIDs(TQVProfileList& list) {
  std::unordered_set<int32_t> seen;
  VisitInSearchOrder(list, [&](TQVProfile* p) {
    if (p->ID() > 0 && !seen.insert(p->ID()).second) p->SetID(0);
  });
}

void WriteInt32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void WriteFlag(std::string& out, bool v) { out.push_back(v ? 1 : 0); }
void WriteString(std::string& out, const std::string& s) {
  if (s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EProfilesFileError("A profile text is too long to be saved");
  WriteInt32(out, static_cast<int32_t>(s.size()));
  out += s;
}

void WriteRecord(std::string& out, const TQVProfile& p, int32_t parentID) {
  const TQVProfileData& d = p.Data();
  WriteInt32(out, kRecordVersion);
  WriteInt32(out, p.ID());
  WriteInt32(out, parentID);
  WriteString(out, d.Name);
  WriteString(out, d.RootPath);
  WriteString(out, d.SavingPattern);
  WriteFlag(out, d.IncludeMailInfos);
  WriteString(out, d.Reserved);
  WriteFlag(out, d.ForceYMDDates);
  WriteFlag(out, d.DatesWithTime);
  WriteFlag(out, d.DateWithSeconds);
  WriteFlag(out, d.UseDateSeparator);
  WriteFlag(out, d.StampWithMailDate);
  WriteFlag(out, d.IncludeParentFolderNames);
  WriteFlag(out, d.SaveAgainExisting);
  WriteFlag(out, d.MarkWithHash);
  WriteFlag(out, d.MarkAsDeleted);
  WriteInt32(out, d.SaveType);
  WriteString(out, d.IncludeExtensions);
  WriteString(out, d.ExcludeExtensions);
  WriteFlag(out, d.SkipSameNameDateTime);
  WriteFlag(out, d.AttachedMailsAsAttachments);
  WriteFlag(out, d.SaveWithFolderStructure);
}

void WriteList(std::string& out, const TQVProfileList& list) {
  int32_t parentID = list.OwnerProfile() ? list.OwnerProfile()->ID() : 0;
  for (int i = 0; i < list.Count(); ++i) {
    WriteRecord(out, *list[i], parentID);
    WriteList(out, list[i]->SubProfiles());
  }
}

}  // namespace

void LoadProfilesFromBytes(TQVProfileList& list, std::string_view data) {
  list.Clear();
  Reader r(data);
  if (r.Remaining() < 4) return;
  int32_t format = r.Int32();
  if (r.Remaining() >= 4) list.LastID = r.Int32();
  if (format != kFormatNumber) return;
  const std::string defaultRoot = list.DefaultRootPath();
  try {
    while (!r.AtEnd()) ReadRecord(r, *list.AddNew(), defaultRoot);
  } catch (...) {
    list.Clear();
    throw;
  }
  TreeBuilder(list).Run();
  ClearRepeatedIDs(list);
}

void LoadProfiles(TQVProfileList& list, std::istream& stream) {
  std::string data;
  char buf[65536];
  while (stream) {
    stream.read(buf, sizeof buf);
    std::streamsize got = stream.gcount();
    if (got <= 0) break;
    if (data.size() + static_cast<size_t>(got) > kMaxProfilesFileSize) {
      list.Clear();
      throw EProfilesFileError("The profiles file is too large");
    }
    data.append(buf, static_cast<size_t>(got));
  }
  if (stream.bad()) {
    list.Clear();
    throw EProfilesFileError("Stream read error");
  }
  LoadProfilesFromBytes(list, data);
}

void LoadProfiles(TQVProfileList& list, const std::string& fileName) {
  std::filesystem::path path(fileName);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) {
    list.Clear();
    return;
  }
  // Only a regular file is read: a FIFO in its place would keep the read waiting for ever.
  if (!std::filesystem::is_regular_file(path, ec)) {
    list.Clear();
    throw EProfilesFileError("Cannot open file \"" + fileName + "\": it is not a regular file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    list.Clear();
    throw EProfilesFileError("Cannot open file \"" + fileName + "\"");
  }
  LoadProfiles(list, in);
}

std::string SaveProfilesToBytes(TQVProfileList& list) {
  AssignAutomaticIDs(list);
  std::string out;
  WriteInt32(out, kFormatNumber);
  WriteInt32(out, list.LastID);
  WriteList(out, list);
  return out;
}

void SaveProfiles(TQVProfileList& list, std::ostream& stream) {
  std::string data = SaveProfilesToBytes(list);
  stream.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!stream) throw EProfilesFileError("Stream write error");
}

void SaveProfiles(TQVProfileList& list, const std::string& fileName) {
  std::string data = SaveProfilesToBytes(list);
  // Replaced whole or not at all: a failed save leaves the previous list.
  if (ReplaceFileContents(fileName, data) != 0)
    throw EProfilesFileError("Cannot create file \"" + fileName + "\"");
}

std::string BackupFileName(const std::string& fileName) {
  std::string ext = ExtractFileExt(fileName);
  std::string stem = fileName.substr(0, fileName.size() - ext.size());
  return stem + ".~" + (ext.empty() ? std::string() : ext.substr(1));
}

std::vector<std::string> LoadProfilesWithBackup(TQVProfileList& list, const std::string& fileName,
                                                bool folderWritable) {
  namespace fs = std::filesystem;
  std::vector<std::string> errors;
  // A file that is there and readable but does not load, or holds no profile while it is not
  // an empty list of this format, is damaged: it is moved aside under a new name (never over
  // another file), so that the list written at close does not replace it.
  auto load = [&](const std::string& file) {
    const std::string& native = file;
    std::error_code ec;
    if (!fs::is_regular_file(native, ec)) {
      list.Clear();
      return;
    }
    std::string problem;
    try {
      LoadProfiles(list, file);
    } catch (const Exception& e) {
      problem = e.what();
      list.Clear();
    }
    if (problem.empty() && list.Empty()) {
      std::ifstream in(native, std::ios::binary);
      char head[4] = {};
      if (!in) return;
      in.read(head, 4);
      const bool empty = in.gcount() == 0;
      const bool ourFormat = in.gcount() == 4 && static_cast<uint8_t>(head[0]) == kFormatNumber &&
                             !head[1] && !head[2] && !head[3];
      if (empty || ourFormat) return;
      problem = "not a profiles file";
    }
    if (problem.empty()) return;
    if (::access(native.c_str(), R_OK) != 0) {
      errors.push_back(problem);
      return;
    }
    std::string text = "The profiles file \"" + native + "\" is damaged (" + problem + ")";
    if (folderWritable) {
      const std::string aside = MoveAside(native, ".damaged");
      if (!aside.empty()) text += "; it is kept as \"" + aside + "\"";
      else text += "; it could not be kept aside";
    }
    errors.push_back(text);
  };
  load(fileName);
  const std::string backup = BackupFileName(fileName);
  if (list.Empty()) {
    load(backup);
  } else if (folderWritable) {
    try {
      SaveProfiles(list, backup);
    } catch (const Exception& e) {
      errors.push_back(e.what());
    }
  }
  // Save types this program does not know stay in their profiles, and the user is told.
  for (const std::string& text : UnknownSaveTypeProfiles(list)) errors.push_back(text);
  return errors;
}

}  // namespace corvana

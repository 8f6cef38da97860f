#include "store/gridmodel.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "content/maildecode.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "store/identities.h"

namespace corvana {
namespace {

// What the cells of a column show.
enum TCellField : uint8_t {
  cfNothing,  // the cell text is only what OnSetCellText gives
  cfReceiverNames,
  cfSenderName,
  cfSubject,
  cfReceivedDate,
  cfSentDate,
  cfSize,
  cfAccount,
  cfFirstImage,  // the image columns from here on: no text, OnSetCellText is not asked
  cfPriorityImage = cfFirstImage,
  cfAttachmentImage,
  cfFlagImage,
  cfOfflineImage,
  cfWatchIgnoreImage,
};

// A column: its header, its cells, the key it sorts by and whether a click on its header sorts
// it newest/largest first.
struct TColumnInfo {
  const char* Caption;
  int HeaderImage;
  int DefaultWidth;
  TCellField Cell;
  TSortKey SortKey;
  bool DescendingFirst;
};

// In the order of TOutlookColumn.
constexpr TColumnInfo kColumns[kOutlookColumnCount] = {
    {"To", -1, 155, cfReceiverNames, skReceiverNames, false},
    {"From", -1, 155, cfSenderName, skSenderName, false},
    {"Subject", -1, 280, cfSubject, skSortSubject, false},
    {"Received", -1, 110, cfReceivedDate, skReceivedTime, true},
    {"Sent", -1, 110, cfSentDate, skSentTime, true},
    {"Size", -1, 75, cfSize, skSize, true},
    {"Folder", -1, 155, cfNothing, skSubject, false},
    {"Total", -1, 75, cfNothing, skSubject, false},
    {"Unread", -1, 75, cfNothing, skSubject, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"Account", -1, 155, cfAccount, skAccount, false},
    {"Lines", -1, 75, cfNothing, skLines, true},
    {"", 4, 19, cfPriorityImage, skPriority, false},
    {"", 5, 22, cfAttachmentImage, skAttachment, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"SynchSettings", -1, 207, cfNothing, skSubject, false},
    {"NewsGroup", -1, 155, cfNothing, skSubject, false},
    {"", 33, 25, cfFlagImage, skFlagged, false},
    {"", -1, 100, cfNothing, skSubject, false},
    {"", 35, 23, cfOfflineImage, skOffline, false},
    {"", 37, 29, cfWatchIgnoreImage, skWatched, false},
    {"", -1, 100, cfNothing, skSubject, false},
};

// Returns null for a number past the table. ParseColumnLayout takes any byte as a column number,
// so callers need their fallbacks: an empty caption, no image, width 100.
const TColumnInfo* Info(TOutlookColumn column) {
  const int c = static_cast<int>(column);
  return c < kOutlookColumnCount ? &kColumns[c] : nullptr;
}

// Message state bits the cells read.
constexpr int kStateNotDownloaded = 0;  // clear: only the headers are here
constexpr int kStateDeleted1 = 1;
constexpr int kStateWithPage = 2;
constexpr int kStateDeleted4 = 4;
constexpr int kStateSigned = 8;
constexpr int kStateEncrypted = 9;
constexpr int kStateVoice = 11;
constexpr int kStateOverlay0 = 14;
constexpr int kStateOverlay1 = 15;

// The registry key (below the identity's key) holding the column layouts.
constexpr const char* kColumnsKey = "\\Software\\Microsoft\\Outlook Express\\5.0\\Columns";

// Reads four bytes, lowest first; the caller must make sure that at + 4 does not pass the end. The
// step through uint8_t keeps bytes of 0x80 and above from being sign-extended into the higher
// bits.
uint32_t ReadU32(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

bool Struck(const TCustomMessageRec& m) {
  return m.InState(kStateDeleted1) || m.InState(kStateDeleted4);
}

// The state image of a news message.
int NewsStateImage(const TCustomMessageRec& m) {
  // The order decides: a struck message that is also read shows 27, not 28.
  if (m.InState(kMsgStateRead)) return 27;
  if (m.InState(kStateNotDownloaded)) return 26;
  if (Struck(m)) return 28;
  return 24;
}

// The state image of a mail message (IMAP and local mail).
int MailStateImage(const TCustomMessageRec& m) {
  const bool read = m.InState(kMsgStateRead);
  if (m.InState(kStateVoice)) return 32;
  // A clear bit means that just the headers are here, in spite of the constant's name. It outranks
  // the signed, encrypted and struck images, and is itself outranked by the voice image.
  if (!m.InState(kStateNotDownloaded)) return 30;
  const bool signedMail = m.InState(kStateSigned);
  const bool encrypted = m.InState(kStateEncrypted);
  if (signedMail && encrypted) return read ? 17 : 14;
  if (signedMail) return read ? 15 : 12;
  if (encrypted) return read ? 16 : 13;
  if (m.InState(kStateWithPage)) return 11;
  if (Struck(m)) return 31;
  return read ? 10 : 9;
}

// A refresh of any grid is running: the refreshes its own sorting causes are dropped.
bool gRefreshing = false;

}  // namespace

// ---- the columns ----------------------------------------------------------------------------

const char* ColumnCaption(TOutlookColumn column) {
  const TColumnInfo* i = Info(column);
  return i ? i->Caption : "";
}

int ColumnHeaderImage(TOutlookColumn column) {
  const TColumnInfo* i = Info(column);
  return i ? i->HeaderImage : -1;
}

int ColumnDefaultWidth(TOutlookColumn column) {
  const TColumnInfo* i = Info(column);
  return i ? i->DefaultWidth : 100;
}

TSortKey ColumnSortKey(TOutlookColumn column) {
  const TColumnInfo* i = Info(column);
  return i ? i->SortKey : skSubject;
}

TSortKey ColumnSortKey(int column) {
  if (column < 0 || column >= kOutlookColumnCount) return skSubject;
  return ColumnSortKey(static_cast<TOutlookColumn>(column));
}

std::vector<TOutlookColumn> DefaultColumnSet(TAccountType type, bool outgoing) {
  switch (type) {
    case atNews:
      return {ocAttachment, ocMarkedOffline, ocWatchIgnore, ocSubject, ocFrom,
              ocSent,       ocSize,          ocFlag,        ocLines};
    case atIMAP:
      if (outgoing) return {ocPriority, ocTo, ocSubject, ocSent, ocAccount};
      return {ocPriority, ocAttachment, ocFlag, ocFrom, ocSubject, ocReceived};
    case atHTTPMail:
      if (outgoing) return {ocAttachment, ocTo, ocSubject, ocSent, ocAccount};
      return {ocAttachment, ocMarkedOffline, ocFrom, ocSubject, ocReceived};
    case atMail:
      if (outgoing) return {ocPriority, ocAttachment, ocTo, ocSubject, ocSent, ocAccount};
      return {ocPriority, ocAttachment, ocFlag, ocFrom, ocSubject, ocReceived};
    case atMSN: return {ocAttachment, ocFrom, ocSubject, ocReceived};
    default: return {ocUndefined};
  }
}

// Special folders 2, 3 and 5 use the outgoing layout where the account kind has two. An empty
// result means that the kind has no stored layout name.
std::string ColumnLayoutValueName(TAccountType type, int specialFolder) {
  const bool outgoing = specialFolder == 2 || specialFolder == 3 || specialFolder == 5;
  switch (type) {
    case atNews: return "News Column Info";
    case atIMAP: return outgoing ? "IMAP Column Info (Out)" : "IMAP Column Info";
    case atHTTPMail: return outgoing ? "HTTPMail Column Info (Out)" : "HTTPMail Column Info";
    case atMail: return outgoing ? "Mail Column Info (Out)" : "Mail Column Info (In)";
    default: return "";
  }
}

std::string ColumnLayoutKind(TAccountType type, int specialFolder) {
  std::string name = ColumnLayoutValueName(type, specialFolder);
  const size_t at = name.find(" Column Info");
  if (at != std::string::npos) name.erase(at, 12);
  return name;
}

std::string FormatColumnLayout(const std::vector<TGridColumn>& columns) {
  std::string text;
  for (const TGridColumn& c : columns) {
    if (!text.empty()) text += ',';
    text += std::to_string(static_cast<int>(c.Column)) + ':' + std::to_string(c.Width);
  }
  return text;
}

std::vector<TGridColumn> ReadColumnLayout(std::string_view text) {
  std::vector<TGridColumn> columns;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    int column = -1, width = -1;
    try {
      size_t used = 0;
      column = std::stoi(std::string(item.substr(0, colon)), &used);
      if (used != colon) continue;
      const std::string w(item.substr(colon + 1));
      width = std::stoi(w, &used);
      if (used != w.size()) continue;
    } catch (const std::exception&) {
      continue;
    }
    if (column < 0 || column >= kOutlookColumnCount || width < 0 || width > 10000) continue;
    if (std::any_of(columns.begin(), columns.end(),
                    [&](const TGridColumn& c) { return c.Column == column; }))
      continue;
    columns.push_back({static_cast<TOutlookColumn>(column), width});
  }
  return columns;
}

// The layout is an 8-byte head with the entry count at offset 4, then 12-byte entries with the
// column number in the first byte and the width at offset 8. A value shorter than the head gives
// no columns.
std::vector<TGridColumn> ParseColumnLayout(std::string_view value) {
  std::vector<TGridColumn> columns;
  if (value.size() < 8) return columns;
  const uint64_t count = ReadU32(value, 4);
  for (uint64_t i = 0; i < count; ++i) {
    // 64-bit arithmetic keeps a huge count from wrapping the offset.
    const uint64_t at = 8 + 12 * i;
    // An entry cut off by the end stops the reading, and the whole ones before it are kept. With
    // 30 bytes and a count of 5, the entry at 8 fits, while the one at 20 would end at 32, so one
    // column results.
    if (at + 12 > value.size()) break;
    TGridColumn c;
    c.Column = static_cast<TOutlookColumn>(static_cast<uint8_t>(value[at]));
    const auto width = static_cast<int32_t>(ReadU32(value, at + 8));
    // Width -1 asks for the column's default; other negative widths become 0.
    c.Width = width == -1 ? ColumnDefaultWidth(c.Column) : std::max(width, 0);
    columns.push_back(c);
  }
  return columns;
}

// ---- cell texts -----------------------------------------------------------------------------

std::string SizeText(int32_t size) {
  // Raises anything smaller, zero and negative sizes included, to "1 kb". Larger sizes are rounded
  // down: 2047 gives "1 kb" and 2048 gives "2 kb".
  if (size < 1024) size = 1024;
  return std::to_string(size / 1024) + " kb";
}

std::string GridDateText(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0.
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_wday = p.dayOfWeek;
  // The locale's short date, with four-digit years.
  std::string format = nl_langinfo(D_FMT);
  if (format.empty()) format = "%m/%d/%Y";
  for (size_t i = 0; i + 1 < format.size(); ++i)
    if (format[i] == '%') {
      // Turns "%d/%m/%y" into "%d/%m/%Y". Stepping over the character after each percent sign
      // keeps the "y" in a literal "%%y" from being taken for a conversion.
      if (format[i + 1] == 'y') format[i + 1] = 'Y';
      ++i;
    }
  format += " %H:%M";
  char buf[128];
  // strftime returns 0 when the result does not fit, and the text is then empty.
  const size_t n = std::strftime(buf, sizeof buf, format.c_str(), &tm);
  return std::string(buf, n);
}

// Cuts from the end until the text with its dots fits into width - 10. The caller supplies
// measure, which must use the same unit as width.
std::u16string ShortenText(const std::u16string& text, int width,
                           const std::function<int(std::u16string_view)>& measure) {
  const int limit = width - 10;
  if (measure(text) <= limit) return text;
  std::u16string s = text;
  std::u16string dots = u"...";
  auto wide = [&](int extra) { return measure(s + dots) > limit + extra; };
  // Large chunks go first to save calls of measure on long texts. A chunk is cut just while the
  // excess is greater than the width of that many X characters, which leaves the fine trimming to
  // the single steps. At 7 units a character and width 80, the limit is 70: 30 characters drop to
  // 20, then 10, then singly to 7, where 7 + 3 dots measure 70.
  for (size_t chunk : {size_t{500}, size_t{100}, size_t{10}}) {
    const int extra = measure(std::u16string(chunk, u'X'));
    while (s.size() > chunk && wide(extra)) s.resize(s.size() - chunk);
  }
  while (s.size() > 1 && wide(0)) s.pop_back();
  while (!dots.empty() && wide(0)) dots.pop_back();
  // One character of a non-empty text stays even if it does not fit; the dots are given up before
  // it.
  return s + dots;
}

// ---- the grid -------------------------------------------------------------------------------

TGridModel::TGridModel(TMessageSources& sources) : FSources(sources) {
  // Columns and rows are set up before AddLink makes the grid known to the sources. The sources
  // are held by reference and must outlive the grid.
  DefaultColumns();
  UpdateRowCount();
  FSources.AddLink(this);
}

TGridModel::~TGridModel() {
  // Set before unlinking so that a refresh or change notice set off by it does nothing.
  FDestroying = true;
  // An exception leaving a destructor would end the program.
  try {
    FSources.RemoveLink(this);
  } catch (...) {
    // Unlinked already.
  }
}

void TGridModel::SetIdentity(int identity) {
  if (identity == FIdentity) return;
  FIdentity = identity;
  Refresh();
}

TOutlookColumn TGridModel::Column(int i) const {
  if (i < 0 || i >= ColumnCount()) return ocUndefined;
  return FColumns[static_cast<size_t>(i)].Column;
}

int TGridModel::ColumnWidth(int i) const {
  if (i < 0 || i >= ColumnCount()) return 0;
  return FColumns[static_cast<size_t>(i)].Width;
}

void TGridModel::SetColumnWidth(int i, int width) {
  // The view resized the column itself: nothing else changes.
  if (i < 0 || i >= ColumnCount()) return;
  FColumns[static_cast<size_t>(i)].Width = std::max(width, 0);
}

void TGridModel::ColumnResizedByUser(int i, int width) {
  if (i < 0 || i >= ColumnCount() || FColumns[static_cast<size_t>(i)].Width == width) return;
  SetColumnWidth(i, width);
  RememberLayout();
}

void TGridModel::SetColumns(const std::vector<TOutlookColumn>& columns) {
  if (columns.empty()) return;
  std::vector<TGridColumn> next;
  for (TOutlookColumn c : columns) {
    auto kept = std::find_if(FColumns.begin(), FColumns.end(),
                             [c](const TGridColumn& g) { return g.Column == c; });
    next.push_back({c, kept != FColumns.end() ? kept->Width : ColumnDefaultWidth(c)});
  }
  FColumns = std::move(next);
  RememberLayout();
  Changed();
}

std::string TGridModel::FolderKind() const {
  if (FSources.Count() == 0) return {};
  TMessageSource* first = FSources.Source(0);
  if (!first->Active() || !first->Parser()) return {};
  return ColumnLayoutKind(first->Parser()->GetAccountType(), first->Parser()->GetSpecialFolder());
}

void TGridModel::RememberLayout() {
  if (FStandIn) return;
  const std::string kind = FolderKind();
  if (kind.empty()) return;
  // The "Folder" column comes with a view of several folders, not with the layout.
  std::vector<TGridColumn> layout;
  for (const TGridColumn& c : FColumns)
    if (c.Column != ocFolder) layout.push_back(c);
  if (layout.empty()) return;
  FSavedLayouts[kind] = layout;
  if (OnLayoutChanged) OnLayoutChanged(kind, layout);
}

// The first column without a header image carries the indent, expander and state image. The result
// is -1 when each column has an image, so callers must not take it for an index unchecked.
int TGridModel::ThreadColumn() const {
  for (int i = 0; i < ColumnCount(); ++i)
    if (ColumnHeaderImage(Column(i)) < 0) return i;
  return -1;
}

void TGridModel::LoadColumns() {
  LoadLayout();
  // A view of several folders says which folder each message is in.
  int active = 0;
  for (int i = 0; i < FSources.Count(); ++i)
    if (FSources.Source(i)->Active()) ++active;
  if (active < 2 || std::any_of(FColumns.begin(), FColumns.end(),
                                [](const TGridColumn& c) { return c.Column == ocFolder; }))
    return;
  auto subject = std::find_if(FColumns.begin(), FColumns.end(),
                              [](const TGridColumn& c) { return c.Column == ocSubject; });
  FColumns.insert(subject == FColumns.end() ? subject : subject + 1,
                  {ocFolder, ColumnDefaultWidth(ocFolder)});
  Changed();
}

void TGridModel::LoadLayout() {
  if (FSources.Count() == 0) {
    DefaultColumns();
    return;
  }
  TMessageSource* first = FSources.Source(0);
  if (!first->Active() || !first->Parser()) {
    FColumns = {{ocUnknown1, ColumnDefaultWidth(ocUnknown1)}};
    FStandIn = true;
    Changed();
    return;
  }
  // A layout the user made for this kind of folder comes first.
  if (auto saved = FSavedLayouts.find(FolderKind());
      saved != FSavedLayouts.end() && !saved->second.empty()) {
    FColumns = saved->second;
    FStandIn = false;
    Changed();
    return;
  }
  if (!FIdentities || FIdentity < 0 || FIdentity >= FIdentities->Count()) {
    DefaultColumns();
    return;
  }
  // A key that cannot be opened leaves the columns as they are; but columns made while no
  // store was open (the blank column of a source not read yet, the single column of an empty
  // set) are no layout to keep: the defaults then.
  const bool placeholder = FColumns.empty() || FStandIn;
  const std::shared_ptr<const TRegistryFile> registry = FIdentities->Registry();
  if (!registry) {
    if (placeholder) DefaultColumns();
    return;
  }
  const TRegKey key =
      registry->OpenKey("\\Identities\\" + FIdentities->Id(FIdentity) + kColumnsKey);
  if (!key) {
    if (placeholder) DefaultColumns();
    return;
  }
  const std::string name =
      ColumnLayoutValueName(first->Parser()->GetAccountType(), first->Parser()->GetSpecialFolder());
  std::string value;
  if (!key.ValueExists(name) || !key.ReadBinary(name, value)) {
    DefaultColumns();
    return;
  }
  std::vector<TGridColumn> columns = ParseColumnLayout(value);
  // A layout of no column leaves the grid nothing to draw with: the defaults then.
  if (columns.empty()) {
    DefaultColumns();
    return;
  }
  FColumns = std::move(columns);
  FStandIn = false;
  Changed();
}

void TGridModel::DefaultColumns() {
  std::vector<TOutlookColumn> columns;
  bool any = false;
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (!s->Active() || !s->Parser()) continue;
    any = true;
    const int special = s->Parser()->GetSpecialFolder();
    const std::vector<TOutlookColumn> set =
        DefaultColumnSet(s->Parser()->GetAccountType(), special == 2 || special == 3);
    for (size_t j = 0; j < set.size(); ++j) {
      if (std::find(columns.begin(), columns.end(), set[j]) != columns.end()) continue;
      columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(std::min(j, columns.size())),
                     set[j]);
    }
    if (columns.size() > set.size()) columns.resize(set.size());
  }
  if (!any) columns = DefaultColumnSet(atOutlookExpress, false);
  FColumns.clear();
  for (TOutlookColumn c : columns) FColumns.push_back({c, ColumnDefaultWidth(c)});
  FStandIn = !any;
  Changed();
}

std::string TGridModel::HeaderCaption(int i) const {
  if (i < 0 || i >= ColumnCount()) return {};
  return ColumnCaption(Column(i));
}

int TGridModel::HeaderImage(int i) const {
  if (i < 0 || i >= ColumnCount()) return -1;
  return ColumnHeaderImage(Column(i));
}

int TGridModel::SortMark(int i) const {
  if (i < 0 || i >= ColumnCount() || Column(i) != FSortColumn) return -1;
  return FAscending ? 2 : 3;
}

// ---- rows -----------------------------------------------------------------------------------

int TGridModel::MessageCount() const { return FSources.MessageCount(); }

// Null for the header row and for the blank row shown when there are no messages; the other row
// methods build on this.
TCustomMessageRec* TGridModel::Message(int row) const {
  if (row < 1 || row > FSources.MessageCount()) return nullptr;
  return FSources.Merged().Message(row - 1);
}

int TGridModel::Depth(int row) const {
  int depth = 0;
  if (const TCustomMessageRec* m = Message(row))
    for (const TCustomMessageRec* p = m->ParentMessage(); p; p = p->ParentMessage()) ++depth;
  return depth;
}

bool TGridModel::HasReplies(int row) const {
  const TCustomMessageRec* m = Message(row);
  return m && !m->Children().empty();
}

bool TGridModel::RowVisible(int row) const {
  if (row == 0) return true;
  if (row < 1 || row >= FRowCount) return false;
  const size_t i = static_cast<size_t>(row - 1);
  return i >= FHidden.size() || !FHidden[i];
}

int TGridModel::VisibleRow(int index) const {
  if (index < 0 || index >= VisibleRowCount()) return -1;
  return FVisible[static_cast<size_t>(index)];
}

int TGridModel::VisibleIndexOf(int row) const {
  if (row < 1 || row - 1 >= static_cast<int>(FVisibleIndex.size())) return -1;
  return FVisibleIndex[static_cast<size_t>(row - 1)];
}

void TGridModel::UpdateRowCount() {
  const bool active = FSources.Count() > 0 && FSources.Source(0)->Active();
  // The count includes the header and is at least 2, so an empty or inactive grid keeps one blank
  // row.
  FRowCount = std::max(active ? FSources.MessageCount() + 1 : 2, 2);
  const size_t rows = static_cast<size_t>(FRowCount - 1);
  // Resizing keeps the flags of the rows that remain. They belong to row numbers, not messages, so
  // they go stale when the order changes until the threads are folded or unfolded again.
  FExpanded.resize(rows, 0);
  FHidden.resize(rows, 0);
  RebuildVisible();
  Changed();
}

// Builds two tables that undo each other: position to row, and row to position with -1 for hidden
// rows. With rows 2 and 3 of four hidden, FVisible is {1, 4} and FVisibleIndex is {0, -1, -1, 1}.
// It must run after each change to FHidden.
void TGridModel::RebuildVisible() {
  const size_t rows = FHidden.size();
  FVisible.clear();
  FVisibleIndex.assign(rows, -1);
  for (size_t i = 0; i < rows; ++i) {
    if (FHidden[i]) continue;
    FVisibleIndex[i] = static_cast<int>(FVisible.size());
    FVisible.push_back(static_cast<int>(i) + 1);
  }
}

// ---- threads --------------------------------------------------------------------------------

bool TGridModel::Expanded(int row) const {
  if (row < 1 || row - 1 >= static_cast<int>(FExpanded.size())) return false;
  return FExpanded[static_cast<size_t>(row - 1)] != 0;
}

// Shows or hides the replies at every depth below the row, whatever their own expanded flags say.
// It scans forward to the next message without a parent, so it needs the rows of a thread to stand
// together after their first message.
void TGridModel::SetExpanded(int row, bool expanded) {
  TCustomMessageRec* m = Message(row);
  if (!m || row - 1 >= static_cast<int>(FExpanded.size())) return;
  FExpanded[static_cast<size_t>(row - 1)] = expanded;
  // Bounded by both sizes, since the message count may have changed after the flags were last
  // sized.
  const int last = std::min(FSources.MessageCount(), static_cast<int>(FHidden.size()));
  for (int r = row + 1; r <= last; ++r) {
    TCustomMessageRec* next = Message(r);
    if (!next->ParentMessage()) {
      FHidden[static_cast<size_t>(r - 1)] = 0;
      break;
    }
    if (next != m && m->IsAncestorOf(next)) FHidden[static_cast<size_t>(r - 1)] = !expanded;
  }
  RebuildVisible();
  Changed();
}

void TGridModel::CollapseAll() {
  std::fill(FExpanded.begin(), FExpanded.end(), 0);
  for (size_t i = 0; i < FHidden.size(); ++i) {
    const TCustomMessageRec* m = Message(static_cast<int>(i) + 1);
    // The blank row has no message and so stays visible.
    FHidden[i] = m && m->ParentMessage() ? 1 : 0;
  }
  RebuildVisible();
  Changed();
}

void TGridModel::ExpandAll() {
  std::fill(FExpanded.begin(), FExpanded.end(), 1);
  std::fill(FHidden.begin(), FHidden.end(), 0);
  RebuildVisible();
  Changed();
}

// ---- sorting --------------------------------------------------------------------------------

void TGridModel::SetSort(TOutlookColumn column, bool ascending) {
  FSortColumn = column;
  FAscending = ascending;
  ApplySort();
  Changed();
}

void TGridModel::MarkSort(TOutlookColumn column, bool ascending) {
  FSortColumn = column;
  FAscending = ascending;
  FFollowStoreSort = false;
  Changed();
}

void TGridModel::ApplySort() {
  // The chosen column and direction are kept even when the lock prevents the sorting.
  if (PaintLocked()) return;
  FSources.Sort(ColumnSortKey(static_cast<int>(FSortColumn)), !FAscending);
}

void TGridModel::AdoptStoreSort() {
  if (FSources.Count() == 0) return;
  TMessageSource* first = FSources.Source(0);
  if (!first->Active() || !first->Parser()) return;
  // Takes over the stored column and direction without sorting anything.
  FSortColumn = static_cast<TOutlookColumn>(first->Parser()->GetSortColumn());
  FAscending = first->Parser()->GetSortAscending();
  Changed();
}

void TGridModel::SetFollowStoreSort(bool value) {
  FFollowStoreSort = value;
  if (value) AdoptStoreSort();
}

// ---- the mouse ------------------------------------------------------------------------------

void TGridModel::HeaderClicked(int i) {
  if (i < 0 || i >= ColumnCount()) return;
  FFollowStoreSort = false;
  const TOutlookColumn column = Column(i);
  if (column == FSortColumn) {
    SetSort(column, !FAscending);
    return;
  }
  const TColumnInfo* info = Info(column);
  SetSort(column, !(info && info->DescendingFirst));
}

bool TGridModel::CellClicked(int row, int column, int x) {
  if (column < 0 || column != ThreadColumn() || !HasReplies(row)) return false;
  // The clickable part grows with the indent: a message at depth 2 reacts left of 16 * 2 + 50 =
  // 82. That reaches past the state image into the start of the text.
  if (x >= 16 * Depth(row) + 50) return false;
  // SetExpanded announces a change of its own; under the lock it is held back and EndPaintLock
  // sends a single one.
  BeginPaintLock();
  SetExpanded(row, !Expanded(row));
  EndPaintLock();
  return true;
}

// ---- drawing --------------------------------------------------------------------------------

TGridCellView TGridModel::Cell(int row, int column, bool selected) const {
  TGridCellView cell;
  TCustomMessageRec* m = Message(row);
  if (!m || column < 0 || column >= ColumnCount()) return cell;
  const TOutlookColumn c = Column(column);
  cell.Bold = !m->InState(kMsgStateRead);
  cell.Strike = Struck(*m);

  if (column == ThreadColumn()) {
    const int depth = Depth(row);
    switch (m->AccountKind) {
      case atNews:
      case atIMAP:
      case atMail:
        cell.Indent = 16 * depth;
        if (row < FRowCount - 1 && !m->Children().empty())
          cell.Expander = RowVisible(row + 1) ? 5 : 4;
        cell.StateLeft = cell.Indent + 18;
        cell.StateImage = m->AccountKind == atNews ? NewsStateImage(*m) : MailStateImage(*m);
        if (m->InState(kStateOverlay1)) cell.Overlays[0] = 1;
        if (m->InState(kStateOverlay0)) cell.Overlays[1] = 0;
        cell.TextLeft = cell.StateLeft + 13;
        break;
      case atMSN:
        cell.Indent = 16 * depth;
        cell.StateLeft = cell.Indent;
        cell.StateImage = m->Data.MSNRead ? 10 : 30;
        cell.TextLeft = cell.StateLeft + 13;
        break;
      default:
        // HTTPMail (and kinds of no account) get no thread decoration.
        break;
    }
  }

  const TCellField field = Info(c) ? Info(c)->Cell : cfNothing;
  switch (field) {
    case cfReceiverNames: cell.Text = m->Data.ReceiverNames; break;
    case cfSenderName: cell.Text = m->Data.SenderName; break;
    case cfSubject: cell.Text = m->Data.Subject; break;
    case cfReceivedDate: cell.Text = GridDateText(m->GetReceivedDate()); break;
    case cfSentDate: cell.Text = GridDateText(m->GetSentDate()); break;
    case cfSize: cell.Text = SizeText(m->Data.Size); break;
    case cfAccount: cell.Text = m->Data.Account; break;
    case cfPriorityImage:
      if (m->PriorityLevel == 0) cell.Image = 6;
      if (m->PriorityLevel == 2) cell.Image = 7;
      break;
    case cfAttachmentImage:
      if (m->InState(kMsgStateAttachment)) cell.Image = 8;
      break;
    case cfFlagImage:
      if (m->InState(kMsgStateFlagged)) cell.Image = 34;
      break;
    case cfOfflineImage:
      if (m->InState(kMsgStateOffline)) cell.Image = 36;
      break;
    case cfWatchIgnoreImage:
      if (m->InState(kMsgStateWatched)) cell.Image = 38;
      else if (m->InState(kMsgStateIgnored)) cell.Image = 39;
      break;
    case cfNothing: break;
  }
  if (field < cfFirstImage && OnSetCellText) OnSetCellText(c, *m, cell.Text);
  // A record that lost characters ("?" for what the writing Windows could not hold) shows the
  // text of the message's own header instead.
  const std::string* record = field == cfSubject      ? &m->Data.Subject
                              : field == cfSenderName ? &m->Data.SenderName
                                                      : nullptr;
  if (record && cell.Text == *record && record->find('?') != std::string::npos) {
    const THeaderTexts& h = HeaderTexts(*m);
    const std::string& better = field == cfSubject ? h.Subject : h.Sender;
    if (!better.empty()) {
      cell.Text = better;
      cell.TextUtf8 = true;
    }
  }

  if (m->ParentMessage()) cell.Color = tcReply;
  if (!selected && m->Data.Subject.find(" (recreated)") != std::string::npos)
    cell.Color = tcRecreated;
  return cell;
}

// ---- refresh --------------------------------------------------------------------------------

const TGridModel::THeaderTexts& TGridModel::HeaderTexts(TCustomMessageRec& message) const {
  auto it = FHeaderTexts.find(&message);
  if (it != FHeaderTexts.end()) return it->second;
  THeaderTexts texts;
  std::string raw;
  try {
    message.GetPartialContent(raw, 32, false);  // the header is in the first blocks
  } catch (const std::exception&) {
    raw.clear();
  }
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) end = raw.find("\n\n");
  if (end != std::string::npos) {
    const std::string_view header = std::string_view(raw).substr(0, end + 2);
    texts.Subject = EncodedHeaderField(header, "Subject");
    texts.Sender = FromDisplayName(EncodedHeaderField(header, "From"));
  }
  return FHeaderTexts.emplace(&message, std::move(texts)).first->second;
}

std::string EncodedHeaderField(std::string_view header, std::string_view field) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t eol = header.find('\n', pos);
    if (eol == std::string_view::npos) eol = header.size();
    const std::string_view line = header.substr(pos, eol - pos);
    if (line.size() > field.size() && line[field.size()] == ':' &&
        SameTextAscii(line.substr(0, field.size()), field)) {
      std::string value(line.substr(field.size() + 1));
      // Folded lines go on with a space or a tab.
      size_t next = eol + 1;
      while (next < header.size() && (header[next] == ' ' || header[next] == '\t')) {
        size_t e = header.find('\n', next);
        if (e == std::string_view::npos) e = header.size();
        value += header.substr(next, e - next);
        next = e + 1;
      }
      std::erase(value, '\r');
      if (value.find("=?") == std::string::npos) return {};
      return TrimBlanks(HeaderTextToUtf8(TrimBlanks(value)));
    }
    pos = eol + 1;
  }
  return {};
}

std::string FromDisplayName(std::string_view value) {
  const size_t lt = value.find('<');
  if (lt == std::string_view::npos) return {};
  std::string name = TrimBlanks(value.substr(0, lt));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  return name;
}

void TGridModel::Refresh() {
  FHeaderTexts.clear();
  if (gRefreshing || FDestroying) return;
  gRefreshing = true;
  BeginPaintLock();
  try {
    if (FFollowStoreSort) AdoptStoreSort();
    LoadColumns();
    UpdateRowCount();
    ApplySort();
    CollapseAll();
  } catch (...) {
    gRefreshing = false;
    EndPaintLock();
    throw;
  }
  gRefreshing = false;
  EndPaintLock();
}

void TGridModel::EndPaintLock() {
  // Locks nest, and just the outermost end sends the notice. A call without an open lock is
  // ignored, which keeps the count from going below zero.
  if (FPaintLock == 0) return;
  if (--FPaintLock == 0) Changed();
}

void TGridModel::Changed() {
  if (!PaintLocked() && !FDestroying && OnChanged) OnChanged();
}

}  // namespace corvana

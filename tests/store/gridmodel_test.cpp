#include "store/gridmodel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dbxwriter.h"
#include "store/identities.h"

using namespace corvana;
namespace fs = std::filesystem;
namespace g = corvana::gen;

namespace {

// The day is the only part of the time that varies, so it alone decides the order by date. The
// sender name is built from the subject, which makes a sort by From give the same order as a sort
// by Subject.
g::Message Mail(const std::string& subject, int day) {
  g::Message m;
  m.text = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nBody\r\n";
  m.subject = subject;
  m.sortSubject = subject;
  m.senderName = "Sender " + subject;
  m.flags = 1;
  m.receivedTime = g::FileTimeFromUtc(2004, 3, day, 12, 30);
  m.sentTime = m.receivedTime;
  return m;
}

// Message i has subject "S" plus i and arrives on day i + 1, so list order, subject order and date
// order agree for up to ten messages; beyond that "S10" sorts as text before "S2". The dates stay
// within March up to a count of 31.
std::vector<g::Message> Mails(int count) {
  std::vector<g::Message> list;
  for (int i = 0; i < count; ++i) list.push_back(Mail("S" + std::to_string(i), i + 1));
  return list;
}

class GridModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name together keep test runs in parallel from sharing a
    // directory.
    tmp = fs::temp_directory_path() /
          ("corvana_grid_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that ended before TearDown may have left a directory of the same name, and
    // its stores must not mix with the new ones.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  // This runs before the fixture's members are destroyed, so the set can still hold sources when
  // their files are removed.
  void TearDown() override { fs::remove_all(tmp); }

  // Writes a store and adds it, open, to the set.
  TMessageSource* AddStore(const std::string& name, const std::vector<g::Message>& messages,
                           g::StoreOptions options = {}) {
    const std::string path = (tmp / name).string();
    g::WriteFileBytes(path, g::BuildMessageStore(messages, options));
    auto source = std::make_unique<TMessageSource>();
    // The name has to be set before Open, which takes no path of its own.
    source->SetFileName(path);
    source->Open();
    // Ownership moves to the set. The raw pointer returned is only a handle for later calls such
    // as Remove, and callers must not delete it.
    return set.Add(std::move(source));
  }

  std::vector<std::string> Subjects() const {
    std::vector<std::string> out;
    // Rows run from 1 to MessageCount inclusive because row 0 is the header. Every row in that
    // range must have a message, as the result is dereferenced unchecked.
    for (int r = 1; r <= grid.MessageCount(); ++r) out.push_back(grid.Message(r)->Data.Subject);
    return out;
  }

  fs::path tmp;
  TMessageSources set;
  // The grid is declared after the set it refers to, so it is built later and destroyed earlier.
  // Swapping the two members would bind it to a set that does not exist yet.
  TGridModel grid{set};
};

}  // namespace

TEST(GridColumns, Tables) {
  EXPECT_STREQ(ColumnCaption(ocReceived), "Received");
  EXPECT_STREQ(ColumnCaption(ocSynchSettings), "SynchSettings");
  EXPECT_STREQ(ColumnCaption(ocPriority), "");  // shows its image instead
  EXPECT_EQ(ColumnHeaderImage(ocPriority), 4);
  EXPECT_EQ(ColumnHeaderImage(ocAttachment), 5);
  EXPECT_EQ(ColumnHeaderImage(ocFlag), 33);
  EXPECT_EQ(ColumnHeaderImage(ocMarkedOffline), 35);
  EXPECT_EQ(ColumnHeaderImage(ocWatchIgnore), 37);
  EXPECT_EQ(ColumnHeaderImage(ocSubject), -1);
  EXPECT_EQ(ColumnDefaultWidth(ocSubject), 280);
  EXPECT_EQ(ColumnDefaultWidth(ocSynchSettings), 207);
  EXPECT_EQ(ColumnDefaultWidth(ocWatchIgnore), 29);
  // A number that names no column falls back to a width of 100.
  EXPECT_EQ(ColumnDefaultWidth(static_cast<TOutlookColumn>(200)), 100);

  struct Name {
    TAccountType Type;
    int Special;
    const char* Value;
  };
  // Special folders 2, 3 and 5 take the "(Out)" name here and 0, 1 and 4 the incoming one. News
  // has one name for both directions, and the last three account types have no value at all, shown
  // by an empty name.
  for (const Name& n : std::vector<Name>{{atNews, 0, "News Column Info"},
                                         {atNews, 3, "News Column Info"},
                                         {atIMAP, 1, "IMAP Column Info"},
                                         {atIMAP, 5, "IMAP Column Info (Out)"},
                                         {atHTTPMail, 0, "HTTPMail Column Info"},
                                         {atHTTPMail, 2, "HTTPMail Column Info (Out)"},
                                         {atMail, 4, "Mail Column Info (In)"},
                                         {atMail, 3, "Mail Column Info (Out)"},
                                         {atMail, 5, "Mail Column Info (Out)"},
                                         {atOutlookExpress, 0, ""},
                                         {atMSN, 2, ""},
                                         {atUnknown, 0, ""}})
    EXPECT_EQ(ColumnLayoutValueName(n.Type, n.Special), n.Value) << n.Type << "/" << n.Special;

  using V = std::vector<TOutlookColumn>;
  // The second argument asks for the outgoing set, which has To and Sent where the incoming one
  // has From and Received. News ignores it, as the comparison further down shows.
  EXPECT_EQ(DefaultColumnSet(atMail, true),
            (V{ocPriority, ocAttachment, ocTo, ocSubject, ocSent, ocAccount}));
  EXPECT_EQ(DefaultColumnSet(atMail, false),
            (V{ocPriority, ocAttachment, ocFlag, ocFrom, ocSubject, ocReceived}));
  EXPECT_EQ(DefaultColumnSet(atHTTPMail, false),
            (V{ocAttachment, ocMarkedOffline, ocFrom, ocSubject, ocReceived}));
  EXPECT_EQ(DefaultColumnSet(atNews, true), DefaultColumnSet(atNews, false));
  EXPECT_EQ(DefaultColumnSet(atNews, false).size(), 9u);
  EXPECT_EQ(DefaultColumnSet(atOutlookExpress, false), V{ocUndefined});
  EXPECT_EQ(DefaultColumnSet(atMSN, true), (V{ocAttachment, ocFrom, ocSubject, ocReceived}));
}

TEST(GridColumns, ParseColumnLayout) {
  auto entry = [](uint8_t column, int32_t width) {
    std::string e(12, '\0');
    e[0] = static_cast<char>(column);
    e[1] = '\x7f';  // only the lowest byte names the column
    for (int i = 0; i < 4; ++i)
      e[8 + i] = static_cast<char>((static_cast<uint32_t>(width) >> (8 * i)) & 0xFF);
    return e;
  };
  std::string value("\0\0\0\0\x04\0\0\0", 8);
  value += entry(ocSubject, 300) + entry(ocReceived, -1) + entry(ocFrom, 120);
  value += entry(ocSize, 50).substr(0, 11);  // the fourth entry is cut short
  std::vector<TGridColumn> columns = ParseColumnLayout(value);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].Column, ocSubject);
  EXPECT_EQ(columns[0].Width, 300);
  EXPECT_EQ(columns[1].Column, ocReceived);
  EXPECT_EQ(columns[1].Width, 110);  // -1: the default width
  EXPECT_EQ(columns[2].Width, 120);
  EXPECT_TRUE(ParseColumnLayout(std::string("\0\0\0\0\x09", 5)).empty());
  EXPECT_TRUE(ParseColumnLayout(std::string("\0\0\0\0\xff\xff\xff\xff", 8)).empty());
}

TEST(GridTexts, SizeDateAndShortening) {
  struct Size {
    int32_t Bytes;
    const char* Text;
  };
  // Sizes are whole kilobytes rounded down, but never less than 1: 2047 / 1024 gives 1 and 2048 /
  // 1024 gives 2, while zero and negative sizes are raised to 1. There is no larger unit, so ten
  // megabytes read 10240 kb.
  for (const Size& s : std::vector<Size>{{500, "1 kb"},
                                         {2047, "1 kb"},
                                         {2048, "2 kb"},
                                         {-5, "1 kb"},
                                         {0, "1 kb"},
                                         {10 * 1024 * 1024, "10240 kb"}})
    EXPECT_EQ(SizeText(s.Bytes), s.Text) << s.Bytes;

  // The C locale's short date, with four-digit years.
  EXPECT_EQ(GridDateText(EncodeDateTime(2004, 3, 5, 9, 7, 59)), "03/05/2004 09:07");

  // Every character 10 pixels wide; the cell keeps 10 pixels free.
  auto measure = [](std::u16string_view s) { return static_cast<int>(s.size()) * 10; };
  // Three characters take 30 pixels, exactly the 40 less the 10 kept free, so the text stays
  // whole. A fourth makes 40, and the shortened "a.." is back at 30.
  EXPECT_EQ(ShortenText(u"abc", 40, measure), u"abc");
  EXPECT_EQ(ShortenText(u"abcd", 40, measure), u"a..");
  // 1000 characters into 190 pixels: 500 off, then 100s down to 100, 10s down to 20, then one
  // by one while the text and its dots are wider than 190.
  const std::u16string shortened = ShortenText(std::u16string(1000, u'a'), 200, measure);
  // The steps leave 500, then 100, then 20 letters. With three dots those 20 take 230 pixels, so
  // four more go: 16 letters and three dots are 19 characters, or 190 pixels.
  EXPECT_EQ(shortened, std::u16string(16, u'a') + u"...");
  // Nothing left to remove but the dots themselves.
  EXPECT_EQ(ShortenText(u"abcdef", 30, measure), u"a.");
}

TEST_F(GridModelTest, EmptyGridAndRowCount) {
  int changes = 0;
  grid.OnChanged = [&] { ++changes; };
  grid.Refresh();
  // An empty grid still has one column and a blank row below the header. That is why RowCount is 2
  // while there is no message behind row 1, and callers must expect a null message there.
  ASSERT_EQ(grid.ColumnCount(), 1);
  EXPECT_EQ(grid.Column(0), ocUndefined);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.VisibleRowCount(), 1);
  EXPECT_EQ(grid.Message(1), nullptr);
  EXPECT_EQ(grid.Cell(1, 0, false).Text, "");
  EXPECT_EQ(changes, 1);  // one repaint for the whole refresh

  // A source that is not open: one blank column, still two rows.
  auto closed = std::make_unique<TMessageSource>();
  closed->SetFileName((tmp / "none.dbx").string());
  set.Add(std::move(closed));
  ASSERT_EQ(grid.ColumnCount(), 1);
  // The placeholder column tells the two cases apart: ocUndefined when the set has no source,
  // ocUnknown1 when it has one that is not open.
  EXPECT_EQ(grid.Column(0), ocUnknown1);
  EXPECT_EQ(grid.RowCount(), 2);
  set.Clear();

  AddStore("a.dbx", Mails(3));
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.VisibleRowCount(), 3);
  // VisibleRow turns a visible index counted from 0 into a grid row, so index 2 is row 3.
  EXPECT_EQ(grid.VisibleRow(2), 3);

  // Nothing reaches the view while painting is locked; the last unlock tells it once.
  changes = 0;
  grid.BeginPaintLock();
  // Locks nest: each BeginPaintLock needs its own EndPaintLock, and the inner one must stay
  // silent.
  grid.BeginPaintLock();
  grid.ExpandAll();
  grid.CollapseAll();
  grid.EndPaintLock();
  EXPECT_EQ(changes, 0);
  grid.EndPaintLock();
  EXPECT_EQ(changes, 1);
}

TEST_F(GridModelTest, DefaultColumnsMergeTheActiveSources) {
  g::StoreOptions out;
  out.specialFolder = 3;
  AddStore("in.dbx", Mails(1));
  AddStore("out.dbx", Mails(1), out);
  grid.DefaultColumns();
  // The outgoing set's missing columns go in at their own positions, then the list is cut to
  // the outgoing set's length.
  using V = std::vector<TOutlookColumn>;
  V columns;
  for (const TGridColumn& c : grid.Columns()) columns.push_back(c.Column);
  // The incoming set is Priority, Attachment, Flag, From, Subject, Received. To goes in at
  // position 2, Sent at 4 and Account at 5, which pushes From, Subject and Received to positions 6
  // to 8, and the cut to six columns drops them.
  EXPECT_EQ(columns, (V{ocPriority, ocAttachment, ocTo, ocFlag, ocSent, ocAccount}));
  EXPECT_EQ(grid.ColumnWidth(2), 155);
  EXPECT_EQ(grid.ThreadColumn(), 2);

  // Special folder 5 is outgoing only for the registry's value names.
  set.Clear();
  g::StoreOptions five;
  five.specialFolder = 5;
  AddStore("five.dbx", Mails(1), five);
  grid.DefaultColumns();
  // Flag at position 2 marks the incoming set; the outgoing one has To there.
  EXPECT_EQ(grid.Column(2), ocFlag);
}

TEST_F(GridModelTest, LoadColumnsFromTheIdentityRegistry) {
  const fs::path reg = tmp / "user.reg";
  std::ofstream(reg)
      << "WINE REGISTRY Version 2\n\n"
         "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
         "[Identities\\\\{A}] 1\n\"Username\"=\"Home\"\n\n"
         "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"C:\\\\a\"\n\n"
         "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0\\\\Columns] 1\n"
         // four columns declared, two and a half given: Subject 300, Received -1
         "\"Mail Column Info (In)\"=hex:00,00,00,00,04,00,00,00,"
         "02,00,00,00,00,00,00,00,2c,01,00,00,"
         "03,00,00,00,00,00,00,00,ff,ff,ff,ff,"
         "01,00,00,00,00,00\n\n"
         "[Identities\\\\{B}] 1\n\"Username\"=\"Work\"\n";
  TIdentitySource source;
  source.RegistryFile = reg.string();
  TIdentities identities(source);
  ASSERT_EQ(identities.Count(), 2);
  grid.SetIdentities(&identities);
  const int a = identities.IndexOfId("{A}"), b = identities.IndexOfId("{B}");

  TMessageSource* inbox = AddStore("in.dbx", Mails(2));
  grid.SetIdentity(a);
  ASSERT_EQ(grid.ColumnCount(), 2);
  EXPECT_EQ(grid.Column(0), ocSubject);
  EXPECT_EQ(grid.ColumnWidth(0), 300);
  EXPECT_EQ(grid.Column(1), ocReceived);
  EXPECT_EQ(grid.ColumnWidth(1), 110);

  // An identity without a column key leaves the columns as they are.
  grid.SetColumnWidth(0, 250);
  grid.SetIdentity(b);
  EXPECT_EQ(grid.ColumnCount(), 2);
  EXPECT_EQ(grid.ColumnWidth(0), 250);

  // An identity out of range, and a value the key does not hold: the defaults.
  grid.SetIdentity(7);
  EXPECT_EQ(grid.Columns().size(), DefaultColumnSet(atMail, false).size());
  grid.SetIdentity(a);
  EXPECT_EQ(grid.ColumnCount(), 2);
  set.Remove(inbox);
  g::StoreOptions out;
  out.specialFolder = 2;
  AddStore("out.dbx", Mails(1), out);
  EXPECT_EQ(grid.Column(2), ocTo);  // "Mail Column Info (Out)" is missing

  // The blank column shown while the first store was not open is no layout to keep: an
  // identity without a column key then gives the defaults.
  set.Source(0)->Close();
  grid.LoadColumns();
  ASSERT_EQ(grid.ColumnCount(), 1);
  EXPECT_EQ(grid.Column(0), ocUnknown1);
  set.Source(0)->Open();
  grid.SetIdentity(b);
  EXPECT_EQ(grid.Columns().size(), DefaultColumnSet(atMail, true).size());
}

TEST_F(GridModelTest, HeaderClicksSortAndMark) {
  g::StoreOptions options;
  options.sortColumn = ocSubject;
  options.sortAscending = 1;
  std::vector<g::Message> messages = {Mail("b", 2), Mail("a", 3), Mail("c", 1)};
  AddStore("a.dbx", messages, options);
  // While this is on, the sort column and direction come from the store, here Subject ascending as
  // set in the options above.
  grid.SetFollowStoreSort(true);
  EXPECT_EQ(grid.SortColumn(), ocSubject);
  EXPECT_TRUE(grid.Ascending());
  const int subject = 4, received = 5;  // the incoming mail set
  ASSERT_EQ(grid.Column(received), ocReceived);
  // The mark is 2 for ascending, 3 for descending and -1 for a column the grid is not sorted by.
  EXPECT_EQ(grid.SortMark(subject), 2);
  EXPECT_EQ(grid.SortMark(received), -1);
  EXPECT_EQ(grid.HeaderImage(0), 4);
  EXPECT_EQ(grid.HeaderCaption(received), "Received");

  grid.HeaderClicked(received);  // a date column starts newest first
  // A click is the user's own choice of sort, so it ends following the store.
  EXPECT_FALSE(grid.FollowStoreSort());
  EXPECT_EQ(grid.SortMark(received), 3);
  EXPECT_EQ(grid.SortMark(subject), -1);
  // The days are 3 for a, 2 for b and 1 for c, so newest first reads a, b, c. That equals the
  // order by subject, and only the second click, which gives c, b, a, tells the two apart.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));
  grid.HeaderClicked(received);
  EXPECT_EQ(grid.SortMark(received), 2);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"c", "b", "a"}));
  grid.HeaderClicked(3);  // From: a text column starts ascending
  EXPECT_EQ(grid.SortColumn(), ocFrom);
  EXPECT_EQ(grid.SortMark(3), 2);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));

  // No sorting while painting is locked.
  grid.BeginPaintLock();
  // Sorting by date ascending would give c, b, a, so the unchanged order shows that the sort was
  // held back.
  grid.SetSort(ocReceived, true);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));
  grid.EndPaintLock();
}

// Rows: 1 top (replies 2 and 4), 2 reply (reply 3), 3 reply of a reply, 4 reply, 5 top.
TEST_F(GridModelTest, ThreadsCollapseExpandAndClicks) {
  AddStore("a.dbx", Mails(5));
  TMessageList& merged = set.Merged();
  std::vector<TCustomMessageRec*> m;
  for (int i = 0; i < 5; ++i) m.push_back(merged.Message(i));
  m[1]->SetParentMessage(m[0]);
  m[2]->SetParentMessage(m[1]);
  m[3]->SetParentMessage(m[0]);
  set.Expand();  // display order, and a refresh: every thread collapsed
  ASSERT_EQ(grid.Message(1), m[0]);
  ASSERT_EQ(grid.Message(3), m[2]);

  EXPECT_EQ(grid.VisibleRowCount(), 2);
  EXPECT_EQ(grid.VisibleRow(1), 5);
  EXPECT_EQ(grid.VisibleIndexOf(5), 1);
  EXPECT_EQ(grid.VisibleIndexOf(2), -1);
  EXPECT_EQ(grid.RowHeight(2), 0);
  EXPECT_EQ(grid.RowHeight(5), TGridModel::kDefaultRowHeight);
  const int thread = grid.ThreadColumn();
  EXPECT_EQ(grid.Cell(1, thread, false).Expander, 4);

  // Expanding the top message shows its whole thread (the replies of replies too).
  EXPECT_FALSE(grid.CellClicked(1, thread, 50));  // right of the expander area
  EXPECT_FALSE(grid.CellClicked(1, thread + 1, 0));
  EXPECT_FALSE(grid.CellClicked(5, thread, 0));  // no replies
  EXPECT_TRUE(grid.CellClicked(1, thread, 49));
  EXPECT_TRUE(grid.Expanded(1));
  EXPECT_EQ(grid.VisibleRowCount(), 5);
  EXPECT_EQ(grid.Cell(1, thread, false).Expander, 5);
  TGridCellView reply = grid.Cell(3, thread, false);
  EXPECT_EQ(reply.Indent, 32);
  EXPECT_EQ(reply.StateLeft, 50);
  EXPECT_EQ(reply.TextLeft, 63);
  EXPECT_EQ(reply.Expander, -1);
  // Expanding a message shows the replies of its replies, whose own flags stay as they were:
  // the first click on row 2 only sets its flag, the second collapses it. Its area reaches
  // 16 * 1 + 50 pixels; collapsing it hides its reply only.
  EXPECT_FALSE(grid.Expanded(2));
  EXPECT_TRUE(grid.CellClicked(2, thread, 65));
  EXPECT_TRUE(grid.Expanded(2));
  EXPECT_EQ(grid.VisibleRowCount(), 5);
  EXPECT_FALSE(grid.CellClicked(2, thread, 66));
  EXPECT_TRUE(grid.CellClicked(2, thread, 65));
  EXPECT_EQ(grid.VisibleIndexOf(3), -1);
  EXPECT_EQ(grid.VisibleIndexOf(4), 2);
  EXPECT_EQ(grid.Cell(2, thread, false).Expander, 4);
  // Collapsing the top hides everything below it.
  grid.SetExpanded(1, false);
  EXPECT_EQ(grid.VisibleRowCount(), 2);
  grid.ExpandAll();
  EXPECT_EQ(grid.VisibleRowCount(), 5);
  EXPECT_TRUE(grid.Expanded(4));
  grid.CollapseAll();
  EXPECT_EQ(grid.VisibleRowCount(), 2);
  EXPECT_FALSE(grid.Expanded(1));
}

TEST_F(GridModelTest, CellsFollowTheMessageState) {
  AddStore("a.dbx", Mails(2));
  TCustomMessageRec* m = grid.Message(1);
  TCustomMessageRec* other = grid.Message(2);
  const int thread = grid.ThreadColumn();
  ASSERT_EQ(grid.Column(thread), ocFrom);

  auto bits = [](std::initializer_list<int> list) {
    uint32_t state = 0;
    for (int b : list) state |= 1u << b;
    return state;
  };
  struct State {
    TAccountType Kind;
    uint32_t Bits;
    int Image;
  };
  const std::vector<State> states = {
      {atMail, bits({11, 0}), 32},   {atMail, bits({}), 30},
      {atMail, bits({0}), 9},        {atMail, bits({0, 5}), 10},
      {atIMAP, bits({0, 2}), 11},    {atMail, bits({0, 1, 5}), 31},
      {atMail, bits({0, 4, 2}), 11}, {atMail, bits({0, 4}), 31},
      {atMail, bits({0, 8}), 12},    {atMail, bits({0, 8, 5}), 15},
      {atIMAP, bits({0, 9}), 13},    {atMail, bits({0, 9, 5}), 16},
      {atMail, bits({0, 8, 9}), 14}, {atMail, bits({0, 8, 9, 5, 2}), 17},
      {atNews, bits({5, 0, 1}), 27}, {atNews, bits({0, 1}), 26},
      {atNews, bits({4}), 28},       {atNews, bits({}), 24},
  };
  for (const State& s : states) {
    m->AccountKind = s.Kind;
    m->MessageState = s.Bits;
    TGridCellView cell = grid.Cell(1, thread, false);
    EXPECT_EQ(cell.StateImage, s.Image) << s.Kind << " state " << s.Bits;
    EXPECT_EQ(cell.StateLeft, 18);
    EXPECT_EQ(cell.TextLeft, 31);
    EXPECT_EQ(cell.Bold, (s.Bits & bits({5})) == 0);
    EXPECT_EQ(cell.Strike, (s.Bits & bits({1, 4})) != 0);
  }

  m->AccountKind = atMail;
  m->MessageState = bits({0, 5, 14, 15});
  TGridCellView cell = grid.Cell(1, thread, false);
  EXPECT_EQ(cell.Overlays[0], 1);
  EXPECT_EQ(cell.Overlays[1], 0);
  EXPECT_EQ(cell.Text, "Sender S0");
  m->MessageState = bits({0, 14});
  EXPECT_EQ(grid.Cell(1, thread, false).Overlays[0], -1);
  EXPECT_EQ(grid.Cell(1, thread, false).Overlays[1], 0);

  m->AccountKind = atMSN;
  m->Data.MSNRead = true;
  cell = grid.Cell(1, thread, false);
  EXPECT_EQ(cell.StateImage, 10);
  EXPECT_EQ(cell.StateLeft, 0);
  EXPECT_EQ(cell.TextLeft, 13);
  m->Data.MSNRead = false;
  EXPECT_EQ(grid.Cell(1, thread, false).StateImage, 30);

  m->AccountKind = atHTTPMail;
  cell = grid.Cell(1, thread, false);
  EXPECT_EQ(cell.StateImage, -1);
  EXPECT_EQ(cell.TextLeft, 0);
  EXPECT_EQ(cell.Text, "Sender S0");

  // Image columns (the incoming set: priority, attachment, flag).
  m->PriorityLevel = 0;
  m->MessageState = bits({10, 3});
  EXPECT_EQ(grid.Cell(1, 0, false).Image, 6);
  EXPECT_EQ(grid.Cell(1, 1, false).Image, 8);
  EXPECT_EQ(grid.Cell(1, 2, false).Image, 34);
  EXPECT_EQ(grid.Cell(1, 2, false).Text, "");
  m->PriorityLevel = 2;
  EXPECT_EQ(grid.Cell(1, 0, false).Image, 7);
  m->PriorityLevel = 1;
  m->MessageState = 0;
  EXPECT_EQ(grid.Cell(1, 0, false).Image, -1);
  EXPECT_EQ(grid.Cell(1, 1, false).Image, -1);

  // Texts, and the hook that may replace them.
  EXPECT_EQ(grid.Cell(1, 4, false).Text, "S0");  // Subject
  EXPECT_EQ(grid.Cell(1, 5, false).Text, "03/01/2004 12:30");
  grid.OnSetCellText = [](TOutlookColumn column, const TCustomMessageRec&, std::string& text) {
    if (column == ocSubject) text = "[" + text + "]";
  };
  EXPECT_EQ(grid.Cell(1, 4, false).Text, "[S0]");
  grid.OnSetCellText = nullptr;

  // Colours: replies blue; recreated rows silver unless selected.
  EXPECT_EQ(grid.Cell(1, 4, false).Color, tcNormal);
  other->SetParentMessage(m);
  EXPECT_EQ(grid.Cell(2, 4, false).Color, tcReply);
  EXPECT_EQ(grid.Cell(2, 4, true).Color, tcReply);
  m->Data.Subject = "S0 (recreated)";
  EXPECT_EQ(grid.Cell(1, 4, false).Color, tcRecreated);
  EXPECT_EQ(grid.Cell(1, 4, true).Color, tcNormal);
  other->Data.Subject = "x (recreated)";
  EXPECT_EQ(grid.Cell(2, 4, false).Color, tcRecreated);
  EXPECT_EQ(grid.Cell(2, 4, true).Color, tcReply);
  other->SetParentMessage(nullptr);
}

TEST_F(GridModelTest, TextColumns) {
  std::vector<g::Message> messages = Mails(1);
  // The size shown comes from this field and not from the length of the short message text, so
  // 2048 has to read 2 kb.
  messages[0].size = 2048;
  messages[0].receiverNames = "Ann; Bob";
  messages[0].account = "Home";
  g::StoreOptions out;
  out.specialFolder = 3;  // priority, attachment, to, subject, sent, account
  AddStore("a.dbx", messages, out);
  ASSERT_EQ(grid.Column(2), ocTo);
  EXPECT_EQ(grid.Cell(1, 2, false).Text, "Ann; Bob");
  EXPECT_EQ(grid.Cell(1, 4, false).Text, "03/01/2004 12:30");
  EXPECT_EQ(grid.Cell(1, 5, false).Text, "Home");
  EXPECT_EQ(grid.Cell(0, 2, false).Text, "");  // the header row is no message

  // Clearing first leaves the news store as the only source, so its column set is not mixed with
  // the outgoing mail set.
  set.Clear();
  g::StoreOptions news;
  news.accountType = atNews;  // ..., subject, from, sent, size, flag, lines
  AddStore("n.dbx", messages, news);
  ASSERT_EQ(grid.Column(6), ocSize);
  EXPECT_EQ(grid.Cell(1, 6, false).Text, "2 kb");
  EXPECT_EQ(grid.Cell(1, 8, false).Text, "");  // lines: no text
  // In the news set the thread column is Subject, at position 3, so the state image of a news
  // message belongs to that cell.
  EXPECT_EQ(grid.ThreadColumn(), 3);
  EXPECT_EQ(grid.Cell(1, 3, false).StateImage, 26);
}

// A record that lost characters to the writing Windows ("?" where the header has an encoded
// word) shows the header's text; a record that lost nothing, and a "?" the header does not
// explain, stay as the record holds them.
TEST_F(GridModelTest, RecordTextThatLostCharactersShowsTheHeader) {
  std::vector<g::Message> messages(3);
  messages[0].text =
      "From: =?koi8-r?B?6dfBzg==?= <ivan@example.com>\r\n"
      "Subject: =?koi8-r?B?8NLJ18XU?= =?koi8-r?B?IM3J0g==?=\r\n\r\nbody\r\n";
  messages[0].subject = "?????? ???";
  messages[0].senderName = "????";
  messages[1].text = "From: Ann <ann@example.com>\r\nSubject: Why?\r\n\r\nbody\r\n";
  messages[1].subject = "Why?";
  messages[1].senderName = "Ann";
  messages[2].text = "From: Bob <bob@example.com>\r\nSubject: =?utf-8?Q?caf=C3=A9?=\r\n\r\nx\r\n";
  messages[2].subject = "caf\xE9";
  messages[2].senderName = "Bob";
  for (int i = 0; i < 3; ++i) messages[i].receivedTime = g::FileTimeFromUtc(2004, 1, 1 + i);
  AddStore("a.dbx", messages);
  int subject = -1, from = -1;
  for (int c = 0; c < grid.ColumnCount(); ++c) {
    if (grid.Column(c) == ocSubject) subject = c;
    if (grid.Column(c) == ocFrom) from = c;
  }
  ASSERT_GE(subject, 0);
  ASSERT_GE(from, 0);
  for (int r = 1; r <= grid.MessageCount(); ++r) {
    const std::string& record = grid.Message(r)->Data.Subject;
    const TGridCellView s = grid.Cell(r, subject, false), f = grid.Cell(r, from, false);
    if (record == "?????? ???") {
      EXPECT_TRUE(s.TextUtf8);
      EXPECT_EQ(s.Text,
                "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80");
      EXPECT_TRUE(f.TextUtf8);
      EXPECT_EQ(f.Text, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");  // Иван
    } else {
      EXPECT_FALSE(s.TextUtf8) << record;
      EXPECT_EQ(s.Text, record);
      EXPECT_FALSE(f.TextUtf8);
    }
  }
  EXPECT_EQ(EncodedHeaderField("Subject: plain?\r\n", "Subject"), "");
  EXPECT_EQ(FromDisplayName("\"Doe, Jane\" <j@example.com>"), "Doe, Jane");
}

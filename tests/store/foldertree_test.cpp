#include "store/foldertree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dbxwriter.h"
#include "store/dbxparser.h"

using namespace corvana;

namespace {

std::string Shape(const TFolderTree& tree) {
  std::string out;
  for (TFolderNode* n : tree.Nodes()) {
    out += std::string(static_cast<size_t>(n->Level()) * 2, ' ') + n->Text() + " [" +
           std::to_string(n->ImageIndex()) + (n->Expanded ? "+" : "") + "]\n";
  }
  return out;
}

}  // namespace

TEST(FolderTree, RealFolderList) {
  TFolderParser parser;
  parser.Open(std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/Folders.dbx");
  TFolderTree tree;
  tree.Rebuild(&parser.Folders());
  // The made-up root, then the list's own root record, its accounts sorted (Hotmail has state
  // bit 4, so it comes last) and the local folders by special-folder number.
  EXPECT_EQ(Shape(tree),
            "Outlook Express [21+]\n"
            "  Outlook Express [21+]\n"
            "    Local Folders [20+]\n"
            "      Inbox [7]\n"
            "      Outbox [8]\n"
            "      Sent Items [9]\n"
            "      Deleted Items [10]\n"
            "      Drafts [11]\n"
            "    Hotmail [33]\n");
  EXPECT_EQ(tree.NodeCount(), 9);

  tree.Rebuild(nullptr);  // an inactive source gives an empty tree
  EXPECT_TRUE(tree.Empty());
}

TEST(FolderTree, VisibilityOrderAndUnreadCounts) {
  using namespace corvana::gen;
  std::vector<Folder> folders(5);
  auto set = [&](int i, int id, int parent, const char* name, uint32_t flags, int special,
                 int unread) {
    folders[i].id = id;
    folders[i].parentId = parent;
    folders[i].name = name;
    folders[i].flags = flags;
    folders[i].specialFolder = special;
    folders[i].accountType = 3;
    folders[i].unreadCount = unread;
  };
  set(0, 1, 0, "Zeta", 1, 0, 3);
  set(1, 2, 0, "Alpha inbox", 1, 1, 0);
  set(2, 3, 0, "Hidden", 0, 0, 0);  // no state bit 0: left out with its subtree
  set(3, 4, 3, "Under hidden", 1, 0, 0);
  set(4, 5, 0, "Beta", 1, 0, 0);
  StoreOptions options;
  options.form = StoreForm::OEFolders;
  auto path = std::filesystem::temp_directory_path() / "foldertree-test-Folders.dbx";
  WriteFileBytes(path.string(), BuildFolderList(folders, options));

  TFolderParser parser;
  parser.Open(path.string());
  TFolderTree tree;
  tree.Rebuild(&parser.Folders());
  // The list has no root record of its own and the parent 0 names no folder: the folders
  // go under a made-up root record, as folders of level 2.
  EXPECT_EQ(Shape(tree),
            "Outlook Express [21+]\n"
            "  Outlook Express [21]\n"
            "    Beta [6]\n"
            "    Zeta [6]\n"
            "    Alpha inbox [7]\n");
  TFolderNode* zeta = tree.Root()->Child(0)->Child(1);
  EXPECT_EQ(zeta->UnreadCount(), 3);
  EXPECT_TRUE(zeta->Bold());
  EXPECT_EQ(zeta->Level(), 2);

  tree.Select(zeta);
  tree.Select(tree.Root()->Child(0)->Child(0), true);
  ASSERT_EQ(tree.Selection().size(), 2u);
  EXPECT_EQ(tree.Selected(), zeta);
  tree.Rebuild(&parser.Folders());
  EXPECT_TRUE(tree.Selection().empty());
  std::filesystem::remove(path);
}

// Folders whose parent is missing, is the folder itself or forms a cycle with another end up
// under the list's root record (level 2 and below, where the archive run takes folders), each
// once and without a loop.
TEST(FolderTree, FoldersWithoutAReachableParentGoUnderTheRootRecord) {
  using namespace corvana::gen;
  struct F {
    int id, parent;
    const char* name;
    int account;
  };
  const F list[] = {
      {-1, -1, "Outlook Express", 4}, {1, -1, "Local Folders", 3},  {4, 1, "Inbox", 3},
      {20, 77, "Missing parent", 3},  {21, 20, "Below missing", 3}, {30, 30, "Itself", 3},
      {40, 41, "Cycle A", 3},         {41, 40, "Cycle B", 3},
  };
  std::vector<Folder> folders;
  for (const F& f : list) {
    Folder x;
    x.id = f.id;
    x.parentId = f.parent;
    x.name = f.name;
    x.flags = 1;
    x.accountType = f.account;
    folders.push_back(x);
  }
  StoreOptions options;
  options.form = StoreForm::OEFolders;
  TFolderParser parser;
  parser.OpenStream(std::make_shared<TDBXMemoryStream>(BuildFolderList(folders, options)));
  TFolderTree tree;
  tree.Rebuild(&parser.Folders());
  EXPECT_EQ(Shape(tree),
            "Outlook Express [21+]\n"
            "  Outlook Express [21]\n"
            "    Cycle B [6]\n"
            "      Cycle A [6]\n"
            "    Itself [6]\n"
            "    Local Folders [6]\n"
            "      Inbox [6]\n"
            "    Missing parent [6]\n"
            "      Below missing [6]\n");
  for (TFolderNode* n : tree.Nodes()) {
    if (n->Folder()->GetAccountType() != atOutlookExpress) {
      EXPECT_GE(n->Level(), 2) << n->Text();
    }
  }

  // An MSN folder list has no parent numbers and no root record: its folders too.
  std::vector<Folder> msn(2);
  msn[0].id = 1;
  msn[0].name = "Inbox";
  msn[1].id = 2;
  msn[1].name = "Sent";
  options.form = StoreForm::MSNFolders;
  TFolderParser msnParser;
  msnParser.OpenStream(std::make_shared<TDBXMemoryStream>(BuildFolderList(msn, options)));
  tree.Rebuild(&msnParser.Folders());
  ASSERT_EQ(tree.NodeCount(), 4);
  EXPECT_EQ(tree.Nodes()[1]->Text(), "Outlook Express");
  EXPECT_EQ(tree.Nodes()[2]->Text(), "Inbox");
  EXPECT_EQ(tree.Nodes()[2]->Level(), 2);
  EXPECT_EQ(tree.Nodes()[3]->Level(), 2);
}

TEST(FolderTree, NodeImages) {
  struct Case {
    int account;
    uint32_t state;  // folder state bits
    int special;
    int image;
  };
  const Case cases[] = {
      {0, 1u << 0, 0, 15},
      {0, (1u << 0) | (1u << 2), 0, 16},
      {0, (1u << 0) | (1u << 8), 0, 22},
      {1, 1u << 0, 3, 9},
      {1, (1u << 0) | (1u << 7), 3, 27},
      {1, (1u << 0) | (1u << 2), 0, 19},
      {2, 1u << 0, 9, 13},
      {2, (1u << 0) | (1u << 16), 1, 33},
      {3, 1u << 0, 7, 6},
      {3, 1u << 3, 4, 10},
      {3, 0, 1, -1},
      {4, 0, 0, 21},
  };
  for (const Case& c : cases) {
    TOEFolderRec f;
    f.Data.AccountType = c.account;
    f.Data.SpecialFolder = c.special;
    f.FolderState = c.state;
    EXPECT_EQ(FolderImageIndex(f), c.image) << c.account << " " << c.state << " " << c.special;
  }
}

// Only the file's own name is taken from a record, and "." or ".." is no store file at all
// (the run, the main window and the recovery window share this rule).
TEST(FolderTree, StorePathTakesOnlyTheFileName) {
  struct Case {
    std::string recorded, name;
  } cases[] = {
      {"Inbox.dbx", "Inbox.dbx"},
      {"C:\\Mail\\Inbox.dbx", "Inbox.dbx"},
      {"..\\..\\etc\\passwd", "passwd"},
      {"sub/Sent.dbx", "Sent.dbx"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"Mail\\..", ""},
      {"C:..", ""},
      {"Mail\\", ""},
      {"Bo\xEEte.dbx", "Bo\xC3\xAEte.dbx"},  // the record's ANSI text as a file-system name
  };
  for (const Case& c : cases) {
    TOEFolderRec f;
    f.Data.FileName = c.recorded;
    EXPECT_EQ(FolderStoreName(f), c.name) << c.recorded;
    EXPECT_EQ(FolderStorePath(f, "/store/"), c.name.empty() ? "" : "/store/" + c.name)
        << c.recorded;
  }
}

// Telling a damaged store from an empty one: the real empty stores of Outlook Express and a
// store whose messages were all deleted stay empty; a zeroed header, a wiped root word, a kind
// byte that lost its value in a file that holds mail are damaged, and opening them says how to
// recover them. Store files are found whatever the letter case of their names; a chain whose
// block before the last is not full is named, with the offset of the message text.
#include "store/storedamage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dbx_test_util.h"
#include "dbxwriter.h"
#include "store/dbxparser.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
namespace g = corvana::gen;

std::string Generated(std::vector<std::string> damages, uint32_t deletedEvery = 0) {
  g::StoreSpec spec;
  g::GenerateOptions o;
  o.count = 6;
  o.extraFlags = 0x1;
  o.deletedEvery = deletedEvery;
  spec.messages = g::GenerateMessages(o);
  spec.damages = std::move(damages);
  return g::BuildStore(spec);
}

std::string OpenError(const std::string& bytes) {
  TMessageParser parser;
  try {
    parser.OpenStream(std::make_shared<TDBXMemoryStream>(bytes, "Store.dbx"));
  } catch (const EDBXDamagedStore& e) {
    return std::string("damaged: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  return "opened " + std::to_string(parser.Messages().Count());
}

TEST(StoreDamage, EmptyStoresStayEmptyDamagedOnesLeadToRecovery) {
  const std::string hint =
      "Recovery can read its messages: use Tools \u2192 Recover Messages, or -recover Store.dbx";
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Expected;  // the start of OpenError
  };
  // Every message deleted: the chains stay in freed blocks, the index is gone.
  g::StoreSpec allDeleted;
  for (g::Message m : g::GenerateMessages({})) {
    m.deleted = true;
    allDeleted.messages.push_back(m);
  }
  const std::vector<Case> cases = {
      {"real empty store", dbxtest::ReadWholeFile(dbxtest::FixturePath("Outbox.dbx")), "opened 0"},
      {"real offline store", dbxtest::ReadWholeFile(dbxtest::FixturePath("Offline.dbx")),
       "opened 0"},
      {"generated empty store", g::BuildStore(g::StoreSpec{}), "opened 0"},
      {"every message deleted", g::BuildStore(allDeleted), "opened 0"},
      {"sound", Generated({}), "opened 6"},
      {"zeroed header", Generated({"wipe-header"}),
       "damaged: The store is damaged: its header does not say what kind of store it is, but the "
       "file still holds message texts. " +
           hint},
      {"root word wiped", Generated({"wipe-root"}),
       "damaged: The store is damaged: its header says it holds no messages, but the file still "
       "holds message texts. " +
           hint},
      {"kind byte lost", Generated({"kind-byte:0x42"}),
       "damaged: Invalid file type in DBX header ! The store is damaged. " + hint},
      {"not a store", std::string(20000, 'x'), "error: Invalid file type in DBX header !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OpenError(c.Bytes).substr(0, c.Expected.size()), c.Expected);
  }
  // The real folder list with its header zeroed: no message chains, but larger than nothing.
  std::string folders = dbxtest::ReadWholeFile(dbxtest::FixturePath("Folders.dbx"));
  std::fill(folders.begin(), folders.begin() + kDBXHeaderSize, '\0');
  EXPECT_EQ(OpenError(folders).substr(0, 24), "damaged: The store is da");
}

TEST(StoreDamage, StoreFilesFoundWhateverTheCaseAndChainsThatLostAPart) {
  const fs::path dir = fs::temp_directory_path() / ("corvana_damage_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  g::StoreSpec spec;
  g::GenerateOptions o;
  o.count = 2;
  o.minSize = 1400;
  o.maxSize = 1600;
  spec.messages = g::GenerateMessages(o);
  spec.damages = {"block-used:0:1:0"};
  g::WriteFileBytes((dir / "INBOX.DBX").string(), g::BuildStore(spec));
  EXPECT_EQ(FindStoreFile((dir / "Inbox.dbx").string()), (dir / "INBOX.DBX").string());
  EXPECT_EQ(FindStoreFile((dir / "Gone.dbx").string()), (dir / "Gone.dbx").string());

  TMessageParser parser;
  parser.Open((dir / "inbox.dbx").string());
  ASSERT_EQ(parser.Messages().Count(), 2);
  TCustomMessageRec& broken = *parser.Messages().Message(0);
  const std::string text = broken.Content();
  const std::string problem = ChainProblem(broken, text);
  EXPECT_NE(problem.find("block 2 (at 0x"), std::string::npos) << problem;
  EXPECT_NE(problem.find("holds 0 bytes instead of 512"), std::string::npos) << problem;
  TCustomMessageRec& sound = *parser.Messages().Message(1);
  EXPECT_EQ(ChainProblem(sound, sound.Content()), "");
  parser.Close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvana

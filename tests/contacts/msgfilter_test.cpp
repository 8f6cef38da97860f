// The message filter over the records of a generated store: dates, the all/any rule, fuzzy and
// exact contact matching, subjects in the store's code page and the text of encoded bodies.
#include "contacts/msgfilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "contacts/mailaddresses.h"
#include "dbxwriter.h"
#include "platform/codepage.h"
#include "store/sources.h"

using namespace corvana;
namespace fs = std::filesystem;
namespace g = corvana::gen;

namespace {

constexpr int kCodePage = 1252;

g::Message Mail(const std::string& subject, const std::string& senderName,
                const std::string& senderAddress, const std::string& to, int day, int hour,
                int minute, const std::string& headers, const std::string& body) {
  g::Message m;
  m.text = "From: " + senderAddress + "\r\nSubject: x\r\n" + headers + "\r\n" + body;
  m.subject = subject;
  m.sortSubject = subject;
  m.senderName = senderName;
  m.senderAddress = senderAddress;
  m.receiverNames = to;
  m.receiverAddresses = to;
  m.flags = 1;
  m.receivedTime = g::FileTimeFromUtc(2021, 12, day, hour, minute);
  m.sentTime = m.receivedTime;
  return m;
}

class MessageFilterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    store = new fs::path(fs::temp_directory_path() /
                         ("corvana_msgfilter_" + std::to_string(::getpid()) + ".dbx"));
    const std::string plain = "Content-Type: text/plain\r\n";
    std::vector<g::Message> messages = {
        Mail("Quarterly report", "Bob Stone", "bob@ex.com", "alice@ex.com", 10, 12, 0, plain,
             "see attached\r\n"),
        Mail("Lunch", "Carol", "carol@other.org", "dave@x.com; erin@x.com", 10, 0, 0, plain,
             "nothing\r\n"),
        Mail("B64", "Eve", "eve@x.com", "dave@x.com", 11, 23, 59,
             "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
             // "The secret word is pineapple"
             "VGhlIHNlY3JldCB3b3JkIGlzIHBpbmVhcHBsZQ==\r\n"),
        Mail("QP", "Frank", "frank@x.com", "dave@x.com", 12, 8, 0,
             "Content-Type: text/plain; charset=utf-8\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n",
             "caf=C3=A9 and ananas=\r\nbread\r\n"),
        Mail("Latin", "Gus", "gus@x.com", "dave@x.com", 9, 10, 0,
             "Content-Type: text/plain; charset=iso-8859-1\r\n",
             "Cr\xE8me BR\xDBL\xC9"
             "E\r\n"),
        Mail("Nested", "Hal", "hal@x.com", "dave@x.com", 13, 10, 0,
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
             "--b\r\nContent-Type: text/plain\r\n\r\nkiwi\r\n"
             "--b\r\nContent-Type: application/octet-stream\r\n\r\nmango\r\n--b--\r\n"),
        Mail("R\xE9sum\xE9", "Ida", "ida@x.com", "dave@x.com", 14, 10, 0, plain, "cv\r\n"),
        Mail("Hello", "Zed Quist", "zed@nowhere.net", "dave@x.com", 8, 10, 0, plain, "hi\r\n"),
    };
    g::WriteFileBytes(store->string(), g::BuildMessageStore(messages, g::StoreOptions{}));

    book = new TAddressBook;
    TContact* boss = book->NewContact();
    boss->AddEntry("Bob Stone", "bob@ex.com", 0, 0);
    boss->AddEntry("Robert", "rob@work.com", 0, 0);
    boss->SetContactName("Boss");
    TContact* ally = book->NewContact();
    ally->AddEntry("Alice Liddell", "alice@ex.com", 0, 0);
    ally->SetContactName("Ally");
    book->Reindex();
  }
  static void TearDownTestSuite() {
    fs::remove(*store);
    delete store;
    delete book;
  }

  // The subjects (as UTF-8) of the store's messages the filter accepts, in store order.
  static std::string Accepted(const TFilterFields& fields) {
    auto contacts = std::make_shared<const TContactSnapshot>(*book, kCodePage);
    auto filter = std::make_shared<const TMessageFilter>(fields, contacts, kCodePage);
    TMessageSource source;
    source.SetFileName(store->string());
    source.SetOnFilterRecord(MakeFilterHook(filter));
    source.Open();
    std::vector<std::string> subjects;
    for (int i = 0; i < source.Messages()->Count(); ++i)
      subjects.push_back(CodePageToUtf8(source.Messages()->Message(i)->Data.Subject, kCodePage));
    std::sort(subjects.begin(), subjects.end());
    std::string out;
    for (const std::string& s : subjects) out += (out.empty() ? "" : ",") + s;
    return out;
  }

  static fs::path* store;
  static TAddressBook* book;
};

fs::path* MessageFilterTest::store = nullptr;
TAddressBook* MessageFilterTest::book = nullptr;

TDateTime Day(int day) { return EncodeDateTime(2021, 12, day); }

}  // namespace

TEST_F(MessageFilterTest, ConditionsOverRecords) {
  struct Case {
    const char* Name;
    TFilterFields Fields;
    const char* Expected;
  };
  auto f = [](auto change) {
    TFilterFields x;
    x.EasyVisible = false;
    change(x);
    return x;
  };
  const Case cases[] = {
      {"fuzzy sender by contact display name", f([](auto& x) { x.Sender = "BOSS"; }),
       "Quarterly report"},
      {"fuzzy sender by contact entry name", f([](auto& x) { x.Sender = "rober"; }),
       "Quarterly report"},
      {"fuzzy sender by another address of the contact", f([](auto& x) { x.Sender = "work.com"; }),
       "Quarterly report"},
      {"fuzzy sender terms, one without contact", f([](auto& x) { x.Sender = " bob , carol,"; }),
       "Lunch,Quarterly report"},
      {"fuzzy sender by record name without contact", f([](auto& x) { x.Sender = "quist"; }),
       "Hello"},
      {"exact sender by display name", f([](auto& x) {
         x.Sender = "boss";
         x.Fuzzy = false;
       }),
       "Quarterly report"},
      {"exact sender by another address", f([](auto& x) {
         x.Sender = "Rob@Work.com";
         x.Fuzzy = false;
       }),
       "Quarterly report"},
      {"exact sender needs the whole name", f([](auto& x) {
         x.Sender = "bos";
         x.Fuzzy = false;
       }),
       ""},
      {"exact sender without contact never matches", f([](auto& x) {
         x.Sender = "zed@nowhere.net";
         x.Fuzzy = false;
       }),
       ""},
      {"fuzzy recipients by contact", f([](auto& x) { x.Recipients = "ally"; }),
       "Quarterly report"},
      {"exact recipients by entry name", f([](auto& x) {
         x.Recipients = "alice liddell";
         x.Fuzzy = false;
       }),
       "Quarterly report"},
      {"fuzzy recipients in the address list", f([](auto& x) { x.Recipients = "erin"; }), "Lunch"},
      {"any condition", f([](auto& x) {
         x.Sender = "carol";
         x.Subject = "report";
         x.AllTrue = false;
       }),
       "Lunch,Quarterly report"},
      {"all conditions, none matches both", f([](auto& x) {
         x.Sender = "carol";
         x.Subject = "report";
       }),
       ""},
      {"all conditions", f([](auto& x) {
         x.Sender = "bob";
         x.Subject = " REPORT ";
       }),
       "Quarterly report"},
      {"subject in the store's code page", f([](auto& x) { x.Subject = "RÉSUMÉ"; }), "Résumé"},
      {"same day: midnight and later that day", f([](auto& x) {
         x.SinceChecked = x.BeforeChecked = true;
         x.Since = x.Before = Day(10);
       }),
       "Lunch,Quarterly report"},
      {"before includes its whole day", f([](auto& x) {
         x.BeforeChecked = true;
         x.Before = Day(9);
       }),
       "Hello,Latin"},
      {"since", f([](auto& x) {
         x.SinceChecked = true;
         x.Since = Day(13);
       }),
       "Nested,Résumé"},
      {"dates decide before any other condition", f([](auto& x) {
         x.SinceChecked = true;
         x.Since = Day(11);
         x.Sender = "bob";
         x.AllTrue = false;
       }),
       ""},
      {"text in a base64 body", f([](auto& x) { x.Text = "PineApple"; }), "B64"},
      {"text across a quoted-printable soft break", f([](auto& x) { x.Text = "ananasbread"; }),
       "QP"},
      {"text in a utf-8 body", f([](auto& x) { x.Text = "CAFÉ"; }), "QP"},
      {"text in a latin-1 body, case folded", f([](auto& x) { x.Text = "brûlée"; }), "Latin"},
      {"text in a nested text part", f([](auto& x) { x.Text = "kiwi"; }), "Nested"},
      {"text of an attachment is not searched", f([](auto& x) { x.Text = "mango"; }), ""},
      {"text only when the others did not decide (any)", f([](auto& x) {
         x.Subject = "lunch";
         x.Text = "pineapple";
         x.AllTrue = false;
       }),
       "B64,Lunch"},
      {"text with the others (all)", f([](auto& x) {
         x.Subject = "b64";
         x.Text = "secret";
       }),
       "B64"},
      {"blank conditions: everything", f([](auto&) {}),
       "B64,Hello,Latin,Lunch,Nested,QP,Quarterly report,Résumé"},
  };
  for (const Case& c : cases) EXPECT_EQ(Accepted(c.Fields), c.Expected) << c.Name;
}

TEST_F(MessageFilterTest, EasySearch) {
  TFilterFields x;
  x.EasyVisible = true;
  x.Easy = "pineapple";
  x.Sender = "nobody";
  x.AllTrue = true;
  x.Fuzzy = false;
  x.SinceChecked = true;
  x.Since = Day(20);
  ASSERT_TRUE(IsFilterActive(x));
  ApplyEasySearch(x);
  EXPECT_TRUE(x.Fuzzy);
  EXPECT_FALSE(x.AllTrue);
  EXPECT_FALSE(x.SinceChecked);
  EXPECT_EQ(x.Sender, "pineapple");
  EXPECT_EQ(x.Recipients, "pineapple");
  EXPECT_EQ(x.Subject, "pineapple");
  EXPECT_EQ(x.Text, "pineapple");
  EXPECT_EQ(Accepted(x), "B64");

  x.Easy = "ally";  // a recipient's contact
  ApplyEasySearch(x);
  EXPECT_EQ(Accepted(x), "Quarterly report");

  TFilterFields hidden;
  hidden.EasyVisible = false;
  hidden.Easy = "pineapple";
  EXPECT_FALSE(IsFilterActive(hidden));  // the easy field counts only while it shows
  ApplyEasySearch(hidden);
  EXPECT_TRUE(hidden.Text.empty());
}

TEST(MessageFilter, Activity) {
  struct Case {
    const char* Name;
    TFilterFields Fields;
    bool Active;
  };
  auto f = [](auto change) {
    TFilterFields x;
    change(x);
    return x;
  };
  const Case cases[] = {
      {"nothing", f([](auto&) {}), false},
      {"blank easy", f([](auto& x) { x.Easy = "  "; }), false},
      {"easy", f([](auto& x) { x.Easy = "a"; }), true},
      {"blank subject", f([](auto& x) { x.Subject = " \t"; }), false},
      {"recipients", f([](auto& x) { x.Recipients = "a"; }), true},
      {"text", f([](auto& x) { x.Text = "a"; }), true},
      {"since", f([](auto& x) { x.SinceChecked = true; }), true},
      {"before", f([](auto& x) { x.BeforeChecked = true; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFilterActive(c.Fields), c.Active) << c.Name;
}

TEST(MessageFilter, FoldCase) {
  EXPECT_EQ(FoldCase("ABC xyZ"), "abc xyz");
  EXPECT_EQ(FoldCase("ÀÉÎÕÜÞ×"), "àéîõüþ×");  // the multiplication sign is no letter
  EXPECT_EQ(FoldCase("ПРИВЕТ Ελλάδα ΣΟΦΊΑ"), "привет ελλάδα σοφία");
  EXPECT_EQ(FoldCase("Straße ǅ"), "strasse ǆ");
  EXPECT_EQ(FoldCase("ĀĆĽŁŃŒŠŸŽ"), "āćľłńœšÿž");
  EXPECT_EQ(FoldCase("\xFF\xC3"), "\xFF\xC3");  // bytes that are not UTF-8 pass unchanged
}

// The text condition reads a body as its reader does: HTML parts as their text (not their
// markup), each part in its own charset, folded for every letter.
TEST(MessageFilter, BodiesAreSearchedAsTheirText) {
  const std::string html =
      "Content-Type: text/html; charset=utf-8\r\n\r\n"
      "<html><head><style>p { color: red }</style><script>var world;</script></head>"
      "<body><!-- hidden --><p>Hello <b>World</b>&nbsp;&amp;<br>caf&eacute; &#x41F;&#1056;&#1048;"
      "</p></body></html>\r\n";
  const std::string koi8 =
      "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF3\xC5\xCB\xD2\xC5\xD4\r\n";  // Секрет
  struct Case {
    const std::string* mail;
    const char* needle;
    bool found;
  } cases[] = {
      {&html, "hello world", true},
      {&html, "world & caf\xC3\xA9", true},
      {&html, "\xD0\xBF\xD1\x80\xD0\xB8", true},  // при, written as references in capitals
      {&html, "<b>", false},
      {&html, "color", false},
      {&html, "var world", false},
      {&html, "hidden", false},
      {&html, "script", false},
      {&koi8, "\xD1\x81\xD0\x95\xD0\x9A\xD0\xA0\xD0\x95\xD0\xA2", true},  // сЕКРЕТ
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageTextContains(*c.mail, FoldCase(c.needle), 1252), c.found) << c.needle;
}

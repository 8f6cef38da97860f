// The page the message view shows, the attachment strip and the other content rules of the view.
#include "content/viewpage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/mime.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;

// Puts a CR before each LF, so mails can be written with plain "\n" and still reach the parser
// with the CRLF line ends of the wire: "a\nb" becomes "a\r\nb". It does not look for a CR already
// there, so "\r\n" would come out as "\r\r\n"; pass it text with bare LFs. Bytes above 0x7F go
// through unchanged.
std::string Crlf(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// Opened as binary because the tests compare pictures byte for byte and look for the byte order
// mark. A file that cannot be opened gives an empty string and no error, so a check that some text
// is absent needs a check beside it that other text is present.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Stored mails keep the line ends they have on disk; they do not go through Crlf.
std::string ReadTestMail(const std::string& name) {
  return ReadFile(std::string(CORVANA_TESTDATA_DIR) + "/viewer/" + name);
}

// Gives each test a folder of its own for the page and the extracted pictures. The name joins the
// process id and the test name, so tests running at the same time in several processes do not
// overwrite each other's message.html.
class ViewPage : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = (fs::temp_directory_path() /
            ("corvana_viewpage_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    // A run that was killed leaves its folder behind, and a process id can come round again. Old
    // files would then satisfy the checks on extracted pictures, so the folder is emptied first;
    // removing one that does not exist is no error.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  // Runs after a failed ASSERT too, since that leaves just the test body.
  void TearDown() override { fs::remove_all(FDir); }
  // Holds no trailing slash; the tests add "/" and the file name themselves.
  std::string FDir;
};

// Ends after the Date line without the blank line that closes a header. A case can therefore
// append more fields such as Content-Type, and must then supply the empty line itself: "\nbody"
// starts the body at once, "Content-Type: ...\n\nbody" adds a field first.
const char kHeader[] = "From: a@b.c\nTo: d@e.f\nSubject: s\nDate: Tue, 4 Mar 2003 09:05:07 +0100\n";

// One mail and what its page must show. CodePage is the ANSI page handed to WriteViewPage, which
// decides the decoding when the mail names no charset. Contains and Lacks are searched in the raw
// HTML, so expected text has to be written escaped, with "&lt;" for "<".
struct TPageCase {
  const char* Name;
  std::string Mail;
  int CodePage;
  bool FromHtml;
  std::vector<std::string> Contains;
  std::vector<std::string> Lacks;
};

TEST_F(ViewPage, ChoosesTheBodyAndDecodesItsCharset) {
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251
  // The same six letters in UTF-8, two bytes each. Mails in windows-1251, koi8-r and utf-8 must
  // all end in this one string, because the page itself is UTF-8.
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  // In the flowed cases a space at the line end joins the next line: "This is \nflowed text."
  // gives "This is flowed text.", and with delsp=yes that space goes too, so "Kon \nnichiwa" gives
  // "Konnichiwa". The leading space of " From me" is stuffing and is dropped, while the signature
  // line "-- " keeps its break although it ends in a space. In the link case the full stop and
  // comma after an address stay outside the anchor, and "> >" and ">>" count as the same quote
  // level.
  const std::vector<TPageCase> cases = {
      {"plain",
       Crlf(std::string(kHeader) + "\nline one\nline <two> & more\n"),
       1252,
       false,
       {"line one\nline &lt;two&gt; &amp; more</div>", "white-space: pre-wrap",
        "font-family: monospace", "<meta charset=\"utf-8\">"},
       {"<two>", "<br>"}},
      {"spacing kept",
       Crlf(std::string(kHeader) + "\nName    Qty\n  pen     2\n\tA   B\n"),
       1252,
       false,
       {"Name    Qty\n  pen     2\n\tA   B</div>"},
       {}},
      {"flowed unwrapped, signature kept",
       Crlf(std::string(kHeader) + "Content-Type: text/plain; format=flowed\n\n"
                                   "This is \nflowed text.\n>quoted \n>on.\n From me\n-- \nsig\n"),
       1252,
       false,
       {"This is flowed text.", "quoted on.</blockquote>", "</blockquote>From me\n-- \nsig</div>"},
       {"This is \n"}},
      {"flowed with DelSp",
       Crlf(std::string(kHeader) + "Content-Type: text/plain; format=flowed; delsp=yes\n\n"
                                   "Kon \nnichiwa\n"),
       1252,
       false,
       {"Konnichiwa"},
       {}},
      {"links and quote levels",
       Crlf(std::string(kHeader) + "\nSee http://example.com/a?b=1&c=2. Or www.example.org,\n"
                                   "mail bob.smith@example.org!\n> quoted\n> > deeper\n>> "
                                   "deeper too\nback\n"),
       1252,
       false,
       {"<a href=\"http://example.com/a?b=1&amp;c=2\">http://example.com/a?b=1&amp;c=2</a>. ",
        "<a href=\"http://www.example.org\">www.example.org</a>,",
        "<a href=\"mailto:bob.smith@example.org\">bob.smith@example.org</a>!", "quoted<blockquote",
        "deeper\ndeeper too</blockquote></blockquote>back"},
       {}},
      {"plain text tags are text",
       Crlf(std::string(kHeader) + "\n<b onmouseover=x>not bold</b> <a href=\"javascript:x\">\n"),
       1252,
       false,
       {"&lt;b onmouseover=x&gt;not bold&lt;/b&gt;"},
       {"<b ", "<a href=\"javascript"}},
      {"html only",
       Crlf(std::string(kHeader) + "Content-Type: text/html\n\n<p>Hello <b>World</b></p>\n"),
       1252,
       true,
       {"<p>Hello <b>World</b></p>"},
       {}},
      {"alternative picks html",
       Crlf(std::string(kHeader) +
            "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"B\"\n\n"
            "--B\nContent-Type: text/plain\n\nplain version\n"
            "--B\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
            "<p>html =3D version</p>\n--B--\n"),
       1252,
       true,
       {"<p>html = version</p>"},
       {"plain version"}},
      {"1251 without charset",
       Crlf(std::string(kHeader) + "\n") + cp1251,
       1251,
       false,
       {privet},
       {}},
      {"1251 declared, other ANSI page",
       Crlf(std::string(kHeader) + "Content-Type: text/plain; charset=\"windows-1251\"\n\n") +
           cp1251,
       1252,
       false,
       {privet},
       {}},
      {"utf-8 html with its own meta",
       Crlf(std::string(kHeader) +
            "Content-Type: text/html; charset=utf-8\n\n"
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=iso-8859-1\"><meta charset=koi8-r></head><body>") +
           privet + "</body></html>",
       1251,
       true,
       {privet},
       {"iso-8859-1", "koi8-r"}},
      {"named text is the body when there is no other",
       Crlf(std::string(kHeader) + "Content-Type: text/plain; name=\"readme.txt\"\n\nread me\n"),
       1252,
       false,
       {"read me"},
       {}},
      {"html charset only in its meta",
       Crlf(std::string(kHeader) +
            "Content-Type: text/html\n\n"
            "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">"
            "</head><body>") +
           "\xF0\xD2\xC9\xD7\xC5\xD4</body></html>",
       1252,
       true,
       {privet},
       {"koi8-r"}},
  };
  // The raw Cyrillic bytes in the cases above are appended after Crlf or inside plain literals;
  // they hold no LF, so their place does not change them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMimeMsg msg(c.Mail);
    // All cases write to the same message.html, so each page has to be read before the next round
    // replaces it.
    TViewPage page = WriteViewPage(msg, FDir, c.CodePage);
    EXPECT_EQ(page.File, FDir + "/message.html");
    EXPECT_EQ(page.FromHtml, c.FromHtml);
    std::string html = ReadFile(page.File);
    // The byte order mark and the meta tag must be the very first bytes, ahead of any markup from
    // the mail. A charset the mail declares in its own meta would contradict the converted text,
    // which is why the koi8-r and iso-8859-1 cases list those names under Lacks.
    EXPECT_TRUE(html.starts_with("\xEF\xBB\xBF<meta charset=\"utf-8\">")) << html;
    for (const auto& s : c.Contains)
      EXPECT_NE(html.find(s), std::string::npos) << s << "\n" << html;
    for (const auto& s : c.Lacks) EXPECT_EQ(html.find(s), std::string::npos) << s << "\n" << html;
  }
}

// Every text of the message in its order: two inline text parts with a picture between them,
// the HTML of an alternative, a forwarded message with its header block; attachments stay out.
TEST_F(ViewPage, EveryTextPartInOrder) {
  const std::string mail =
      Crlf(std::string(kHeader) +
           "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n"
           "--M\nContent-Type: text/plain\n\nFirst text part\n"
           "--M\nContent-Type: image/png; name=\"pic.png\"\nContent-Disposition: inline\n"
           "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
           "--M\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
           "--A\nContent-Type: text/plain\n\nplain alternative\n"
           "--A\nContent-Type: text/html\n\n<p>Second <i>part</i></p>\n--A--\n"
           "--M\nContent-Type: text/plain; name=\"notes.txt\"\n"
           "Content-Disposition: attachment; filename=\"notes.txt\"\n\nattached notes\n"
           "--M\nContent-Type: message/rfc822\n\n"
           "From: Inner Sender <inner@example.com>\nSubject: Inner subject\n\nForwarded body\n"
           "--M\nContent-Type: text/plain\n\n-- \nList footer\n--M--\n");
  TMimeMsg msg(mail);
  TViewPage page = WriteViewPage(msg, FDir, 1252);
  const std::string html = ReadFile(page.File);
  // Offsets of the pieces in the order they are expected. A missing piece gives npos, the largest
  // size_t, which could still pass as sorted when it is the last one; hence the separate check of
  // each offset.
  std::vector<size_t> at;
  for (const char* piece :
       {"First text part", "<img src=\"pic.png\"", "<p>Second <i>part</i></p>",
        "<b>Subject:</b> Inner subject", "Inner Sender", "Forwarded body", "List footer"}) {
    at.push_back(html.find(piece));
    EXPECT_NE(at.back(), std::string::npos) << piece << "\n" << html;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << html;
  EXPECT_EQ(html.find("plain alternative"), std::string::npos) << html;
  EXPECT_EQ(html.find("attached notes"), std::string::npos) << html;
  // One HTML part is enough here, although the page starts and ends with plain text parts.
  EXPECT_TRUE(page.FromHtml);
}

// The picture links come in four forms: a quoted cid, an unquoted cid, a cid inside a style url()
// and a relative address matched by Content-Location. A cid without its angle brackets is what
// matches the Content-ID field, so "cid:img1@x" finds "<img1@x>".
TEST_F(ViewPage, InlineImagesAreExtractedAndLinked) {
  // GIF header bytes, base64 "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs="
  std::string mail =
      Crlf(std::string(kHeader) +
           "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"R\"\n\n"
           "--R\nContent-Type: text/html\n\n"
           "<img src=\"cid:img1@x\"><img src=cid:img1@x>"
           "<div style=\"background:url('cid:loc2')\">t</div><img src=\"pics/logo.png\">"
           "<img src=\"cid:missing\">\n"
           "--R\nContent-Type: image/gif; name=\"a b/../a.gif\"\nContent-ID: <img1@x>\n"
           "Content-Transfer-Encoding: base64\n\nR0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=\n"
           "--R\nContent-Type: image/png\nContent-ID: <loc2>\nContent-Location: pics/logo.png\n"
           "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
           "--R--\n");
  TMimeMsg msg(mail);
  TViewPage page = WriteViewPage(msg, FDir, 1252);
  // ASSERT rather than EXPECT, since the next lines index both entries.
  ASSERT_EQ(page.ExtractedFiles.size(), 2u);
  // Of the name "a b/../a.gif" just the last component is used, which keeps the file inside FDir.
  // The second picture has no name and gets one from its type, image/png giving image.png.
  EXPECT_EQ(page.ExtractedFiles[0], FDir + "/a.gif");
  EXPECT_EQ(page.ExtractedFiles[1], FDir + "/image.png");
  // The length is passed because the data contains zero bytes; without it the string would end
  // after the seventh byte. The 48 base64 characters with one "=" give 36 - 1 = 35 bytes.
  EXPECT_EQ(ReadFile(FDir + "/a.gif"),
            std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00"
                        "\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                        35));
  EXPECT_EQ(ReadFile(FDir + "/image.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string html = ReadFile(page.File);
  EXPECT_NE(html.find("<img src=\"a.gif\"><img src=\"a.gif\">"), std::string::npos) << html;
  // The url is quoted inside an attribute that is itself in double quotes, so its quotes have to
  // appear as &quot; or they would end the attribute.
  EXPECT_NE(html.find("url(&quot;image.png&quot;)"), std::string::npos) << html;
  EXPECT_NE(html.find("<img src=\"image.png\">"), std::string::npos) << html;
  // Covers "cid:missing" as well: a reference with no matching part must leave the page, yet it
  // does not count as a remote image below.
  EXPECT_EQ(html.find("cid:"), std::string::npos) << html;
  EXPECT_EQ(page.RemoteImagesRemoved, 0);
}

TEST_F(ViewPage, HostileHtmlIsDefused) {
  TMimeMsg msg(ReadTestMail("hostile.eml"));
  TViewPage page = WriteViewPage(msg, FDir, 1252);
  std::string html = ReadFile(page.File);
  EXPECT_TRUE(page.FromHtml);
  // Two remote images (src and srcset on one element count once, a style url another),
  // the local references are not counted.
  EXPECT_EQ(page.RemoteImagesRemoved, 3) << html;
  for (const char* kept :
       {"Visible text", "Form text", "href=\"https://example.com/ok\"", "href=\"mailto:x@y.z\""})
    EXPECT_NE(html.find(kept), std::string::npos) << kept << "\n" << html;
  // Tag and attribute names ignore case in HTML, so the refused words are searched in a lower-case
  // copy. The untouched page stays for the failure messages and for the base64 check at the end,
  // where case matters.
  std::string lower = html;
  // The cast is needed: std::tolower is undefined for negative values, which UTF-8 bytes become
  // where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char*
           refused : {"<script",  "alert",         "onload",       "onerror",     "javascript",
                      "vbscript", "tracker",       "evil.example", "/etc/passwd", "<iframe",
                      "<frame",   "<object",       "<embed",       "<applet",     "<form",
                      "<base",    "refresh",       "<link",        "data:text",   "expression",
                      "secret",   "alt=\"remote\""})  // a picture whose source went leaves nothing
    EXPECT_EQ(lower.find(refused), std::string::npos) << refused << "\n" << html;
  // Pictures embedded as data: stay, while "data:text" is among the refused words, so the scheme
  // alone does not decide.
  EXPECT_NE(html.find("data:image/png;base64,AAAA"), std::string::npos) << html;
}

// The scanner on broken and tricky markup: never stuck, nothing active comes through.
TEST(SanitizeMailHtml, TolerantOfBrokenMarkup) {
  struct TCase {
    const char* In;
    const char* Out;
  };
  // Out is the exact result. In "u\\72l(" the escape \72 is the letter r, so the browser would
  // read url( and the value becomes none. "\\5c 75rl(" reads as a literal backslash followed by
  // 75rl; written back as a bare backslash it would turn into the escape \75, the letter u, and
  // load after all. In "<scr<script>x</script>ipt>" removing the inner element joins the rest to
  // "<script>", which stays text because its "<" is written as &lt;.
  const TCase cases[] = {
      {"a < b", "a &lt; b"},
      {"<b>x</b><!-- <script>alert(1)</script> -->y", "<b>x</b>y"},
      {"<![CDATA[<script>x]]>z", "x]]>z"},  // a bogus comment ends at the first '>'
      {"<a href=\"java&#x09;script&colon;alert(1)\">l</a>", "<a>l</a>"},
      {"<a HREF=JaVaScRiPt:x>l</a>", "<a>l</a>"},
      {"<img/src='http://h/x.gif'/onerror=alert(1)>", ""},
      {"<IMG SRC=\"x\" title='a \"q\"'>x", "x"},  // its source gone, nothing of it stays
      {"<img src=\"data:image/png;base64,AA\" title='a \"q\"'>",
       "<img src=\"data:image/png;base64,AA\" title=\"a &quot;q&quot;\">"},
      {"<img alt=\"no source\">", "<img alt=\"no source\">"},
      {"<p style=\"color:red;background:u\\72l(http://h/i)\">t",
       "<p style=\"color:red;background:none\">t"},
      {"<script>never</script", ""},
      {"<scr<script>x</script>ipt>", "&lt;script>"},
      {"<div title=\"unterminated", ""},
      {"<style>@import 'http://h/x.css'; p{}</style>",
       "<style>x-removed 'http://h/x.css'; p{}</style>"},
      {"<textarea></textarea><b>", "<textarea></textarea><b>"},
      {"<title><script>t</title>", "<title>&lt;script>t</title>"},
      {"<svg><image href=\"http://h/i.png\"/><a xlink:href=\"javascript:x\">s</a></svg>",
       "<svg><image /><a>s</a></svg>"},
      {"</>x</ b>", "x"},
      // A reference written as a reference: decoded once, it must stay no "url(".
      {"<p style=\"background:&amp;#117;rl(http://h/i)\">t",
       "<p style=\"background:&amp;#117;rl(http://h/i)\">t"},
      // CSS escapes resolved once and written so that no new one appears.
      {"<p style=\"background:\\5c 75rl(http://h/i)\">t",
       "<p style=\"background:\\5c 75rl(http://h/i)\">t"},
      {"<style>p{background:\\5c 75rl(http://h/i)}</style>",
       "<style>p{background:\\5c 75rl(http://h/i)}</style>"},
      // SVG attributes that load their url(); a reference inside the page stays.
      {"<svg><rect fill=\"url(http://h/f.svg#g)\" filter=\"u&#x72;l(//h/x)\" "
       "mask='\\75rl(http://h/m)' clip-path=\"url( 'http://h/c' )\" cursor=\"url(http://h/c),auto\" "
       "marker-end=\"url(http://h/m)\" stroke=\"url(#grad)\"/></svg>",
       "<svg><rect fill=\"none\" filter=\"none\" mask=\"none\" clip-path=\"none\" "
       "cursor=\"none,auto\" marker-end=\"none\" stroke=\"url(&quot;#grad&quot;)\" /></svg>"},
      {"<p title=\"see url(x)\">t", "<p title=\"see url(x)\">t"},
  };
  for (const auto& c : cases) {
    TSanitizeReport report;
    const std::string out = SanitizeMailHtml(c.In, {}, report);
    EXPECT_EQ(out, c.Out) << c.In;
    // What came out is what the browser reads: cleaning it again finds nothing to take out.
    TSanitizeReport again;
    (void)SanitizeMailHtml(out, {}, again);
    EXPECT_EQ(again.ReferencesRemoved + again.RemoteImagesRemoved + again.AttributesRemoved, 0)
        << c.In;
  }
  // Every prefix of a hostile page ends cleanly (the truncations a broken message gives).
  std::string hostile = ReadTestMail("hostile.eml");
  // The cut moves on by 7 bytes: 0, 7, 14 and so on. Zero hands in empty input. A smaller step
  // tries more cut points at the price of more scans.
  for (size_t n = 0; n <= hostile.size(); n += 7) {
    TSanitizeReport report;
    std::string out = SanitizeMailHtml(std::string_view(hostile).substr(0, n), {}, report);
    EXPECT_EQ(out.find("<script"), std::string::npos) << n;
  }
}

TEST(ViewAttachments, StripFollowsTheAttachmentRule) {
  // Unnamed plain body: no attachments.
  EXPECT_TRUE(AttachmentParts(TMimeMsg(Crlf(std::string(kHeader) + "\nbody\n"))).empty());

  // Two nested multiparts with separate boundaries, M outside and N in the forwarded message.
  // Neither the outer "body" nor "inner body" may show up in the strip.
  std::string mail = Crlf(
      std::string(kHeader) +
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n"
      "--M\nContent-Type: text/plain\n\nbody\n"
      "--M\nContent-Type: image/gif\nContent-Disposition: inline\n"
      "Content-Transfer-Encoding: base64\n\nR0lGODlh\n"
      "--M\nContent-Type: text/plain\nContent-Disposition: attachment\n\nunnamed but attached\n"
      "--M\nContent-Type: message/rfc822\n\n"
      "Subject: inner\nContent-Type: multipart/mixed; boundary=\"N\"\n\n"
      "--N\nContent-Type: text/plain\n\ninner body\n"
      "--N\nContent-Type: application/pdf; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\"\n\n%PDF\n"
      "--N--\n"
      "--M--\n");
  TMimeMsg msg(mail);
  auto parts = AttachmentParts(msg);
  std::vector<std::string> names;
  std::vector<bool> messages;
  for (const auto& p : parts) {
    names.push_back(p.FileName);
    messages.push_back(p.IsMessage);
    // The strip must show the same name the part itself reports, so the two cannot drift apart.
    EXPECT_EQ(p.FileName, p.Part->PartFileName(false));
  }
  // The list is flat and in mail order, with the parts of a forwarded message following the
  // message. Names are made up where none is given: image/gif gives image.gif, an attached
  // text/plain gives text.txt, and the message takes its subject, "inner", plus .eml.
  EXPECT_EQ(names, (std::vector<std::string>{"image.gif", "text.txt", "inner.eml",
                                             "r\xC3\xA9sum\xC3\xA9.pdf"}));
  EXPECT_EQ(messages, (std::vector<bool>{false, false, true, false}));

  // Captions of the details tree, encoded names decoded.
  const TMimeMsg& mixed = msg;
  EXPECT_EQ(PartCaption(mixed), "multipart/mixed");
  // Parts count from zero, so Part(1) is the picture. The transfer encoding is added in brackets
  // when the part declares base64; a part with neither encoding nor name, as in the last check,
  // shows its bare type.
  EXPECT_EQ(PartCaption(*mixed.Part(1)), "image/gif (base64)");
  EXPECT_EQ(PartCaption(*parts[3].Part), "application/pdf - r\xC3\xA9sum\xC3\xA9.pdf");
  EXPECT_EQ(PartCaption(*mixed.Part(0)), "text/plain");
}

TEST(ViewAttachments, IconSize) {
  // Both conditions must hold. At 200 the switch lies between 5 and 6 attachments; with 5
  // attachments it lies above 195 and no higher than 200.
  EXPECT_TRUE(LargeAttachmentIcons(5, 200));
  EXPECT_FALSE(LargeAttachmentIcons(6, 200));
  EXPECT_FALSE(LargeAttachmentIcons(5, 195));
}

TEST(ViewLocation, LocationToPath) {
  // An empty result means there is no local path. Percent decoding, and cutting at "?" or "#",
  // belong to file: addresses; a plain path comes back untouched, so "relative/a%20b.htm" keeps
  // its "%20". The host may be empty or localhost, but another host is refused. "%00" refuses the
  // whole address, since a zero byte would end the path early and name a different file.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///home/a/Mail%20Archive/a.html#top", "/home/a/Mail Archive/a.html"},
      {"file:///home/a/b.htm?x=1", "/home/a/b.htm"},
      {"file://localhost/tmp/%C3%A9.eml", "/tmp/\xC3\xA9.eml"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"", ""},
      {"http://example.com/a.html", ""},
      {"https://example.com/", ""},
      {"about:blank", ""},
      {"file://server/share/a.html", ""},
      {"file:///tmp/a%00b", ""},
      {"/home/a/Mail Archive/a.html", "/home/a/Mail Archive/a.html"},
      {"relative/a%20b.htm", "relative/a%20b.htm"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(LocationToPath(in), out) << in;
}

TEST(ViewHeader, DecodesEncodedWordsAndRawText) {
  std::string mail = Crlf(
      "From: =?koi8-r?B?8NLJ18XU?= <a@b.c>\nTo: \xCF\xF0\xE8 <d@e.f>\nCc: x@y.z\n"
      "Subject: =?utf-8?Q?caf=C3=A9?= ok\nDate: Tue, 4 Mar 2003 09:05:07 +0100\n\nbody\n");
  TMimeMsg msg(mail);
  // Code page 1251 is for the raw bytes in To: CF F0 E8 become three Cyrillic letters. From and
  // Subject carry their charset in the encoded word, koi8-r and utf-8, and must not be affected by
  // it.
  TViewHeader h = ViewHeaderOf(msg, 1251);
  EXPECT_EQ(h.From, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 <a@b.c>");
  EXPECT_EQ(h.To, "\xD0\x9F\xD1\x80\xD0\xB8 <d@e.f>");
  EXPECT_EQ(h.Cc, "x@y.z");
  // The space between an encoded word and ordinary text belongs to the text and is kept.
  EXPECT_EQ(h.Subject, "caf\xC3\xA9 ok");
  EXPECT_EQ(h.Date, "Tue, 4 Mar 2003 09:05:07 +0100");
  // A subject that came twice is shown as its first.
  TMimeMsg twice(Crlf("Subject: first\nSubject: second\n\nbody\n"));
  EXPECT_EQ(ViewHeaderOf(twice, 1252).Subject, "first");
}

}  // namespace
}  // namespace corvana

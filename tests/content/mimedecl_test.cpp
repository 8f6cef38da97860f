/*
 * Checks the MIME name tables, the lookups that turn a name back into its index, the rows of
 * subtypes each type accepts, and the file names built from them. Expected values are literal
 * sizes, positions and counts, so a change to a table usually needs matching changes in several
 * tests here. The later tests build on the earlier functions: lookups feed the row and extension
 * checks, and the file name tests combine names, extensions and cleaning. Two small fake node
 * types at the end stand in for a parsed message, so that naming from a node can be tested without
 * a parser.
 */
#include "content/mimedecl.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace corvana;

TEST(MimeDecl, TableSizesAndSentinels) {
  // The sizes count the unknown and unspecified entries too. ASSERT stops the test at a wrong
  // size, since the name checks below would then say little.
  ASSERT_EQ(MimeTypeNames().size(), 20u);
  ASSERT_EQ(EncodingNames().size(), 9u);
  ASSERT_EQ(DispositionNames().size(), 5u);
  ASSERT_EQ(MimeSubTypeNames().size(), 846u);
  EXPECT_EQ(MimeTypeName(mtApplication), "application");
  EXPECT_EQ(MimeTypeName(mtText), "text");
  EXPECT_EQ(MimeTypeName(mtXWorld), "x-world");
  EXPECT_EQ(MimeTypeName(mtUnknown), "unknown MIME type");
  EXPECT_EQ(MimeTypeName(mtUnspecified), "unspecified MIME type");
  EXPECT_EQ(EncodingName(ce7Bit), "7bit");
  EXPECT_EQ(EncodingName(ceQuotedPrintable), "quoted-printable");
  EXPECT_EQ(EncodingName(ceXUuencode), "x-uuencode");
  EXPECT_EQ(EncodingName(ceUnknown), "unknown transfer encoding");
  EXPECT_EQ(EncodingName(ceUnspecified), "unspecified transfer encoding");
  EXPECT_EQ(DispositionName(cdMultipartMessage), "multipart message");
  EXPECT_EQ(DispositionName(cdUnknown), "unknown content disposition");
  EXPECT_EQ(DispositionName(cdUnspecified), "unspecified content disposition");
  // Indices outside a table name its "unknown" sentinel.
  EXPECT_EQ(MimeTypeName(20), "unknown MIME type");
  // Both ends of the range are covered: -1 lies below the first entry, and 5 for dispositions is
  // the first index past a table of five.
  EXPECT_EQ(MimeSubTypeName(-1), "unknown MIME subtype");
  EXPECT_EQ(EncodingName(255), "unknown transfer encoding");
  EXPECT_EQ(DispositionName(5), "unknown content disposition");
}

TEST(MimeDecl, SubtypesStandAtTheirIndex) {
  // Samples spread over the table catch an inserted or removed entry, because each later name
  // would shift by one. For example, a new name before "plain" would move it from 178 to 179 and
  // fail every anchor from there on.
  const std::vector<std::pair<int, std::string>> anchors = {{0, "#text#"},
                                                            {5, "alternative"},
                                                            {50, "echospeech"},
                                                            {55, "enriched"},
                                                            {82, "html"},
                                                            {100, "i-vrml"},
                                                            {150, "nmwb"},
                                                            {155, "octet-stream"},
                                                            {178, "plain"},
                                                            {197, "rfc822"},
                                                            {199, "richtext"},
                                                            {200, "ringing-tones"},
                                                            {250, "vnd.accpac.simply.imp"},
                                                            {300, "vnd.ffsns"},
                                                            {350, "vnd.IPTC.NewsML"},
                                                            {400, "vnd.ms-asf"},
                                                            {450, "vnd.rapid"},
                                                            {500, "vnd.vividence.scriptfile"},
                                                            {550, "x-asm"},
                                                            {600, "x-framemaker"},
                                                            {650, "xm"},
                                                            {700, "x-mspublisher"},
                                                            {750, "x-quicktimeplayer"},
                                                            {800, "x-tkined"},
                                                            {811, "x-uuencode"},
                                                            {843, "zip"},
                                                            {844, "unknown MIME subtype"},
                                                            {845, "unspecified MIME subtype"}};
  // The index is streamed into the message so that a failure tells which anchor moved.
  for (const auto& [index, name] : anchors) EXPECT_EQ(MimeSubTypeName(index), name) << index;
  EXPECT_EQ(stPlain, 178);
  EXPECT_EQ(stRfc822, 197);
  EXPECT_EQ(stEnriched, 55);
  EXPECT_EQ(stUnknown, 844);
  // Every subtype the program names stands for its table entry.
  const std::vector<std::pair<TMimeSubTypeIndex, std::string>> named = {
      {stText, "#text#"},
      {stAlternative, "alternative"},
      {stBasic, "basic"},
      {stEnriched, "enriched"},
      {stGif, "gif"},
      {stHtml, "html"},
      {stJpeg, "jpeg"},
      {stMixed, "mixed"},
      {stOctetStream, "octet-stream"},
      {stPlain, "plain"},
      {stRelated, "related"},
      {stRfc822, "rfc822"},
      {stRichText, "richtext"},
      {stXUuencode, "x-uuencode"}};
  for (const auto& [index, name] : named) EXPECT_EQ(MimeSubTypeName(index), name) << name;
}

TEST(MimeDecl, LookupsIgnoreCase) {
  EXPECT_EQ(LookupMimeType("TEXT"), mtText);
  EXPECT_EQ(LookupMimeType("Multipart"), mtMultipart);
  EXPECT_EQ(LookupMimeType("x-world"), mtXWorld);
  // One letter more than "text" must miss, so a lookup cannot settle for a matching prefix.
  EXPECT_EQ(LookupMimeType("texts"), mtUnknown);
  EXPECT_EQ(LookupMimeType(""), mtUnknown);  // the caller maps a missing name
  EXPECT_EQ(LookupMimeSubType("PLAIN"), stPlain);
  EXPECT_EQ(LookupMimeSubType("X-ms-BMP"), 677);
  // The table spells this entry "vnd.IPTC.NewsML", so case has to be ignored on the table's side
  // as well as in the argument.
  EXPECT_EQ(LookupMimeSubType("vnd.iptc.newsml"), 350);
  EXPECT_EQ(LookupMimeSubType("x-png"), stUnknown);
  // The name must match over its full length: one letter short and one letter long both miss.
  EXPECT_EQ(LookupMimeSubType("plai"), stUnknown);
  EXPECT_EQ(LookupMimeSubType("plainx"), stUnknown);
  // 0xC1 is 'A' (0x41) with the high bit set. It must not match the "a" of "plain", which a case
  // fold that masks bits too freely could allow.
  EXPECT_EQ(LookupMimeSubType("pl\xC1in"), stUnknown);
  EXPECT_EQ(LookupMimeSubType(""), stUnknown);
  // The text of the unknown entry gives index 844, the same value as a miss, so callers cannot
  // tell the two apart. The next check shows that the unspecified text is found like an ordinary
  // name.
  EXPECT_EQ(LookupMimeSubType("unknown mime subtype"), stUnknown);
  EXPECT_EQ(LookupMimeSubType("Unspecified MIME subtype"), stUnspecified);
  EXPECT_EQ(LookupEncoding("BASE64"), ceBase64);
  EXPECT_EQ(LookupEncoding("Quoted-Printable"), ceQuotedPrintable);
  EXPECT_EQ(LookupEncoding("8BIT"), ce8Bit);
  EXPECT_EQ(LookupEncoding("base-64"), ceUnknown);
  EXPECT_EQ(LookupEncoding(""), ceUnknown);
  EXPECT_EQ(LookupDisposition("ATTACHMENT"), cdAttachment);
  EXPECT_EQ(LookupDisposition("inline"), cdInline);
  EXPECT_EQ(LookupDisposition("form-data"), cdUnknown);
}

TEST(MimeDecl, EveryNameLooksUpToItsOwnIndex) {
  // Lower- and upper-case forms of every table name find the entry itself (the tables hold no
  // names that differ only in case).
  const auto lower = [](std::string_view s) {
    std::string r(s);
    // Folds ASCII letters only, by their fixed distance of 32 ('A' is 65, 'a' is 97), so the
    // result does not depend on the locale and other bytes pass unchanged.
    for (char& c : r) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return r;
  };
  const auto upper = [](std::string_view s) {
    std::string r(s);
    for (char& c : r) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return r;
  };
  // This round trip holds only while names are unique without regard to case. With two such
  // entries, a lookup could return just one index and the other would fail here.
  for (int i = 0; i < kMimeSubTypeCount; ++i) {
    const std::string_view name = MimeSubTypeName(i);
    EXPECT_EQ(LookupMimeSubType(lower(name)), i) << name;
    EXPECT_EQ(LookupMimeSubType(upper(name)), i) << name;
  }
  for (int i = 0; i < kMimeTypeCount; ++i) EXPECT_EQ(LookupMimeType(upper(MimeTypeName(i))), i);
  for (int i = 0; i < kEncodingCount; ++i) EXPECT_EQ(LookupEncoding(upper(EncodingName(i))), i);
  for (int i = 0; i < kDispositionCount; ++i)
    EXPECT_EQ(LookupDisposition(upper(DispositionName(i))), i);
}

TEST(MimeDecl, AllowedSubtypeRows) {
  // The row lengths add up to 870, more than the 846 subtypes, as entries such as "plain" stand in
  // several rows. The unknown type accepts nothing, while the unspecified type has a single entry,
  // checked below to be the unspecified subtype.
  const std::vector<std::pair<int, std::size_t>> sizes = {
      {mtApplication, 534}, {mtAudio, 75},     {mtChemical, 1}, {mtImage, 71},  {mtMessage, 13},
      {mtModel, 13},        {mtMultipart, 20}, {mtMusic, 2},    {mtPaleovu, 1}, {mtText, 81},
      {mtUlead, 1},         {mtVideo, 47},     {mtWindows, 1},  {mtWww, 1},     {mtXConference, 1},
      {mtXlg, 2},           {mtXMusic, 1},     {mtXWorld, 4},   {mtUnknown, 0}, {mtUnspecified, 1}};
  for (const auto& [type, size] : sizes) EXPECT_EQ(AllowedSubTypes(type).size(), size) << type;

  // Goes through both lookups, so a misspelt subtype turns into stUnknown, which is refused. A
  // check that expects false therefore proves something only if the name is really in the table.
  const auto allowed = [](const char* sub, const char* type) {
    return IsSubTypeAllowed(LookupMimeSubType(sub), LookupMimeType(type));
  };
  EXPECT_FALSE(allowed("plain", "image"));
  EXPECT_TRUE(allowed("plain", "application"));
  EXPECT_TRUE(allowed("plain", "text"));
  EXPECT_TRUE(allowed("rfc822", "message"));
  EXPECT_TRUE(allowed("mixed", "multipart"));
  EXPECT_TRUE(allowed("jpeg", "image"));
  EXPECT_FALSE(allowed("jpeg", "application"));  // allowed for image only
  EXPECT_TRUE(allowed("octet-stream", "application"));
  EXPECT_TRUE(allowed("x-gzip", "application"));  // also allowed for multipart
  EXPECT_TRUE(allowed("x-gzip", "multipart"));
  EXPECT_TRUE(allowed("macbinary", "application"));
  EXPECT_TRUE(allowed("vnd.net.fpx", "application"));
  // Not allowed for any type.
  for (const char* sub : {"mac-binary", "vnd.netfpx", "vnd.net-fpx", "x400-bp", "x-m"})
    for (int type = 0; type < kMimeTypeCount; ++type)
      EXPECT_FALSE(IsSubTypeAllowed(LookupMimeSubType(sub), type)) << sub << " " << type;
  EXPECT_FALSE(IsSubTypeAllowed(stUnknown, mtApplication));
  EXPECT_FALSE(IsSubTypeAllowed(stUnknown, mtUnknown));
  EXPECT_TRUE(IsSubTypeAllowed(stUnspecified, mtUnspecified));
  EXPECT_FALSE(IsSubTypeAllowed(stPlain, mtUnspecified));
  // Type 20 and subtype 846 are the first values past their tables. Out-of-range input on either
  // side, including -1, answers false.
  EXPECT_FALSE(IsSubTypeAllowed(stPlain, 20));
  EXPECT_FALSE(IsSubTypeAllowed(846, mtApplication));
  EXPECT_FALSE(IsSubTypeAllowed(-1, mtApplication));

  // Every subtype but the six above belongs to some row.
  int orphans = 0;
  // Walks the table from the subtype's side, which the row lengths cannot do: a name dropped from
  // one row and another added would keep the length but could change this count.
  for (int sub = 0; sub < kMimeSubTypeCount; ++sub) {
    bool any = false;
    // Stops at the first type that accepts the subtype, since one row is enough.
    for (int type = 0; type < kMimeTypeCount && !any; ++type) any = IsSubTypeAllowed(sub, type);
    if (!any) ++orphans;
  }
  // These are the five names in the loop above plus stUnknown. A new subtype that is put in no row
  // raises the count to seven.
  EXPECT_EQ(orphans, 6);
}

TEST(MimeDecl, Extensions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alternative", ".txt"}, {"plain", ".txt"},    {"delivery-status", ".txt"},
      {"html", ".htm"},        {"richtext", ".htm"}, {"enriched", ".htm"},
      {"basic", ".au"},        {"pjpeg", ".jpg"},    {"rfc822", ".eml"},
      {"x-msexcel", ".xls"},   {"x-MS-bmp", ".bmp"}, {"x-zip-compressed", ".zip"},
      {"octet-stream", ""},    {"zip", ""},          {"unknown MIME subtype", ""}};
  for (const auto& [sub, ext] : cases)
    EXPECT_EQ(SubTypeExtension(LookupMimeSubType(sub)), ext) << sub;
  // The list above covers chosen names, while this total also notices an extension added to or
  // lost from any other subtype.
  int withExtension = 0;
  for (int sub = 0; sub < kMimeSubTypeCount; ++sub) withExtension += !SubTypeExtension(sub).empty();
  EXPECT_EQ(withExtension, 30);
  EXPECT_EQ(SubTypeExtension(-1), "");
  EXPECT_EQ(SubTypeExtension(5000), "");
}

TEST(MimeDecl, SafeFileName) {
  // Each forbidden character becomes one underscore, so nine of them give nine. A leading dot is
  // kept and gets an underscore in front, which makes the name one longer. Dots further on, as in
  // "a." or after a backslash, stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"*/:;<>?|", "_________"},
      {"Re: a/b?", "Re_ a_b_"},
      {"a\\b.txt", "a\\b.txt"},      // a backslash stays a character of the name
      {"\x01\xE9 x", "\x01\xE9 x"},  // control characters and high bytes stay
      {".htaccess", "_.htaccess"},
      {".", "_."},
      {"..", "_.."},
      {"..\\..\\x", "_..\\..\\x"},
      {"", ""},  // callers use the empty name as "no name"
      {"a.", "a."}};
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeFileName(in), want) << in;
}

TEST(MimeDecl, NameFromType) {
  // Two forms are possible. A subtype without an extension is spelled out as type, underscore,
  // subtype and ".txt"; one with an extension is left out, so image and jpeg give just
  // "image.jpg".
  EXPECT_EQ(NameFromType(mtApplication, stOctetStream, nullptr), "application_octet-stream.txt");
  EXPECT_EQ(NameFromType(mtImage, LookupMimeSubType("x-png"), nullptr),
            "image_unknown MIME subtype.txt");
  EXPECT_EQ(NameFromType(mtText, stEnriched, nullptr),
            "text.htm");  // text/richtext is kept as enriched
  EXPECT_EQ(NameFromType(mtText, stPlain, nullptr), "text.txt");
  EXPECT_EQ(NameFromType(mtImage, stJpeg, nullptr), "image.jpg");
  EXPECT_EQ(NameFromType(mtApplication, LookupMimeSubType("pdf"), nullptr), "application.pdf");
  EXPECT_EQ(NameFromType(mtAudio, stBasic, nullptr), "audio.au");
  EXPECT_EQ(NameFromType(mtUnknown, stUnknown, nullptr),
            "unknown MIME type_unknown MIME subtype.txt");
  EXPECT_EQ(NameFromType(mtUnspecified, stUnspecified, nullptr),
            "unspecified MIME type_unspecified MIME subtype.txt");
  // Indices outside the tables name the sentinels.
  EXPECT_EQ(NameFromType(99, 9999, nullptr), "unknown MIME type_unknown MIME subtype.txt");
}

TEST(MimeDecl, NameFromTypeOfAttachedMessage) {
  // Passes the address of the subject, so even an empty one arrives as a present subject and not
  // as null.
  const auto name = [](const std::string& subject) {
    return NameFromType(mtMessage, stRfc822, &subject);
  };
  // Null means there is no subject and selects the fixed name, unlike the empty subject below,
  // which gives "_.eml".
  EXPECT_EQ(NameFromType(mtMessage, stRfc822, nullptr), "Message.eml");
  EXPECT_EQ(name("Re: a/b?"), "Re_ a_b_.eml");
  EXPECT_EQ(name(""), "_.eml");
  // Decoding has to come before the forbidden characters are replaced, or the question marks that
  // delimit the encoded word would already be underscores. The result keeps the single byte 0xE9
  // and is not converted to UTF-8.
  EXPECT_EQ(name("=?iso-8859-1?Q?caf=E9?="), "caf\xE9.eml");  // decoded over the whole name
  EXPECT_EQ(name(".hidden"), "_.hidden.eml");
  EXPECT_EQ(name("..\\..\\x"), "_..\\..\\x.eml");
  // A word that decodes to nothing and swallows the extension still leaves a name.
  EXPECT_EQ(name("=?a?b?="), "_.eml");
}

namespace {

// Minimal nodes with the members NameFromType reads.
struct FakeNode {
  // The defaults describe an attached message, so a node built without arguments already takes the
  // subject branch.
  uint8_t MimeType = mtMessage;
  uint16_t MimeSubType = stRfc822;
  std::vector<FakeNode> Children;
  std::string Subject;
  // Mutable because FieldValue is const, as a reader of the node expects, yet has to count its
  // calls.
  mutable int SubjectReads = 0;
  int PartCount() const { return static_cast<int>(Children.size()); }
  const FakeNode& Part(int i) const { return Children[i]; }
  std::string FieldValue(const std::string& name, bool split) const {
    // The checks sit inside the fake, so a request for another field or for a split value fails
    // the test that caused it.
    EXPECT_EQ(name, "Subject");
    EXPECT_FALSE(split);
    ++SubjectReads;
    return Subject;
  }
};

// Part returns a pointer here and a reference in FakeNode, so NameFromType has to work with both
// kinds of node. Child is not owned and must outlive this object. The member order matters,
// because the test fills the struct by position.
struct FakePointerNode {
  uint8_t MimeType = mtMessage;
  uint16_t MimeSubType = stRfc822;
  FakeNode* Child = nullptr;
  // Reports no parts when Child is null, so code that checks the count first never follows a null
  // pointer.
  int PartCount() const { return Child ? 1 : 0; }
  FakeNode* Part(int) const { return Child; }
};

}  // namespace

TEST(MimeDecl, NameFromTypeOfNode) {
  FakeNode message;
  EXPECT_EQ(NameFromType(message), "Message.eml");
  message.Children.push_back(FakeNode{});
  // The subject is taken from the first child, not from the outer node, whose own Subject stays
  // empty here.
  message.Children[0].Subject = "Hello: world";
  EXPECT_EQ(NameFromType(message), "Hello_ world.eml");
  // Part hands out a reference, so the read is counted on this very child. One read also shows
  // that the subject is not fetched a second time.
  EXPECT_EQ(message.Children[0].SubjectReads, 1);

  FakeNode image;
  image.MimeType = mtImage;
  image.MimeSubType = LookupMimeSubType("gif");
  image.Children.push_back(FakeNode{});
  EXPECT_EQ(NameFromType(image), "image.gif");
  EXPECT_EQ(image.Children[0].SubjectReads, 0);  // read only for attached messages

  FakeNode child;
  child.Subject = "x";
  FakePointerNode viaPointer{mtMessage, stRfc822, &child};
  EXPECT_EQ(NameFromType(viaPointer), "x.eml");
}

/*
 * Checks the profile editor's logic without a window, on a small profile tree and a
 * TProfileEditorState. ShowProfile loads a profile into the menu lists and text fields, clicks and
 * edits change only that state, Collect turns it into profile data, and StoreProfile writes it
 * back and, depending on the mode, spreads it over the tree. Pending tells whether the state
 * differs from what was shown or stored. The other tests cover the helpers around this: field
 * normalizing, path samples, tree commands, the option clipboard and the folder check.
 */
#include "archive/profileeditor.h"
#include "archive/savetypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "store/dbxrecords.h"

namespace corvana {
namespace {

// A tree: the root group holding P (with child C) and a sibling S.
class ProfileEditorTest : public ::testing::Test {
protected:
  // Also called from inside two tests to get a new P, C and S; it then repoints the fixture's
  // pointers, so values kept from an earlier call refer to the old tree.
  void SetUp() override {
    root = CreateRootGroup(top);
    p = root->SubProfiles().AddNew();
    p->SetName("P");
    c = p->SubProfiles().AddNew();
    c->SetName("C");
    s = root->SubProfiles().AddNew();
    s->SetName("S");
    s->SetSaveType(stAttachmentsOnly);
    // The pattern must name a file, since StoreProfile refuses one that does not. The root group
    // is left without a pattern, which later tests rely on.
    for (TQVProfile* x : {p, c, s}) x->SetSavingPattern("%Subject");
  }
  // Does what a user's click does in two steps: the list changes the item's check state, then the
  // editor is told, so that it can update dependent and mirrored items. Leaving out the second
  // step would leave those stale.
  void Click(TEditorItem id) {
    TMenuListItem* item = ed.Lists.Item(id);
    ed.Lists.List(ed.Lists.ListOf(id)).Click(*item);
    ed.ItemClicked(*item);
  }

  TQVProfileList top;
  TQVProfile* root = nullptr;
  TQVProfile* p = nullptr;
  TQVProfile* c = nullptr;
  TQVProfile* s = nullptr;
  TProfileEditorState ed;
};

TEST_F(ProfileEditorTest, EverySaveTypeAndModeRoundTrips) {
  // The main item each save type checks; eiItemCount: none.
  const TEditorItem mainItem[15] = {eiItemCount,  eiDoNotArchive,    eiSaveAsMail, eiSaveAsMail,
                                    eiItemCount,  eiSaveAsText,      eiSaveAsText, eiSaveAsText,
                                    eiSaveAsText, eiAttachmentsOnly, eiItemCount,  eiItemCount,
                                    eiAlwaysSkip, eiStoreFileCopy,   eiItemCount};
  // All main items are checked against the table below, so a second one left checked by mistake is
  // noticed as well.
  const TEditorItem mains[] = {eiAlwaysSkip, eiDoNotArchive,    eiSaveAsMail,
                               eiSaveAsText, eiAttachmentsOnly, eiStoreFileCopy};
  for (int st = 0; st <= 14; ++st) {
    for (int mode = smSave; mode <= smApplyChangesToSubProfiles; ++mode) {
      SCOPED_TRACE("save type " + std::to_string(st) + ", mode " + std::to_string(mode));
      SetUp();
      TQVProfileData& d = p->Data();
      d.SaveType = static_cast<uint8_t>(st);
      d.IncludeExtensions = "jpg\r\ngif";
      d.AttachedMailsAsAttachments = false;
      d.IncludeMailInfos = false;
      d.SaveWithFolderStructure = false;
      // From here to MarkAsDeleted are the values that smApplyOptionsToAll is expected to carry to
      // S. Pattern, root path and extensions must stay P's own.
      d.UseDateSeparator = false;
      d.DatesWithTime = d.DateWithSeconds = d.MarkAsDeleted = true;
      d.SavingPattern = "%Folder name\\%Received\\%Subject";
      d.RootPath = "/arch/";
      // Copies, not references: StoreProfile changes the profiles in place, and the comparisons
      // need the earlier values.
      const TQVProfileData before = d;
      const TQVProfileData child = c->Data();
      const TQVProfileData sibling = s->Data();

      ed.ShowProfile(*p);
      for (TEditorItem m : mains) EXPECT_EQ(ed.Lists.Checked(m), m == mainItem[st]) << m;
      EXPECT_EQ(ed.IsGroup, st == stGroup);
      // The pattern is split after its last backslash: the layout keeps the delimiter, and the
      // rest is the file naming.
      EXPECT_EQ(ed.DirectoryLayout, "%Folder name\\%Received\\");
      EXPECT_EQ(ed.FileNaming, "%Subject");
      EXPECT_FALSE(ed.Pending());

      // Nothing was edited, so storing must give P back unchanged in each mode, including for save
      // types that have no main item.
      ed.StoreProfile(static_cast<TStoreMode>(mode), *p, top);
      EXPECT_EQ(p->Data(), before);
      // The lambda is called on the spot to build S's expected data. S is a sibling, so only the
      // mode that applies options to all reaches it.
      EXPECT_EQ(s->Data(), mode == smApplyOptionsToAll ? [&] {
        TQVProfileData x = sibling;
        x.UseDateSeparator = false;
        x.DatesWithTime = x.DateWithSeconds = x.MarkAsDeleted = true;
        return x;
      }() : sibling);
      // The two option modes copy the current options whether edited or not; the two change modes
      // copy only edits, and there are none here.
      bool optionsReachChild = mode == smApplyOptionsToAll || mode == smApplyOptionsToSubProfiles;
      EXPECT_EQ(c->DatesWithTime(), optionsReachChild ? true : child.DatesWithTime);
      EXPECT_EQ(c->SaveType(), child.SaveType);  // nothing changed: nothing spread
      EXPECT_EQ(c->SavingPattern(), child.SavingPattern);
    }
  }
}

TEST_F(ProfileEditorTest, TextWithoutAttachmentsShowsAndStoresAsSix) {
  p->SetSaveType(stTextPreferred);
  ed.ShowProfile(*p);
  EXPECT_TRUE(ed.Lists.Checked(eiSaveAsText));
  EXPECT_TRUE(ed.Lists.Checked(eiPreferText));
  EXPECT_FALSE(ed.Lists.Checked(eiPreferWeb));
  EXPECT_FALSE(ed.Lists.Checked(eiTextSaveAttachments));
  // Saving attachments can be switched on for this format, but the file type filter below it stays
  // disabled until that is done.
  EXPECT_TRUE(ed.Lists.Item(eiTextSaveAttachments)->Enabled());
  EXPECT_FALSE(ed.Lists.Item(eiTextIncludeTypes)->Enabled());
  ed.StoreProfile(smSave, *p, top);
  EXPECT_EQ(p->SaveType(), stTextPreferred);

  // Choosing web format with attachments, then saving as mail text only.
  Click(eiPreferWeb);
  Click(eiTextSaveAttachments);
  // Collect combines the separate clicks, format and attachments, into one save type before
  // anything is stored.
  EXPECT_EQ(ed.Collect(p->Data()).SaveType, stWebPreferredWithAttachments);
  Click(eiSaveAsMail);
  Click(eiMailTextOnly);
  EXPECT_EQ(ed.Collect(p->Data()).SaveType, stMailTextOnly);
  // The format items under text are available only while the text main item is the chosen one.
  EXPECT_FALSE(ed.Lists.Item(eiPreferWeb)->Enabled());
}

// A fresh editor showing a profile that saves attachments only: choosing another main item
// gives that item's first format, never a save type left as it was.
TEST_F(ProfileEditorTest, ChoosingAnotherMainItemGivesItsFirstFormat) {
  const struct {
    TEditorItem Main;
    uint8_t Expected;
  } cases[] = {{eiSaveAsText, stWebPreferred},
               {eiSaveAsMail, stMailWithAttachments},
               {eiSaveAsFolders, stMbox}};
  // This c is a table row and hides the fixture's profile of the same name.
  for (const auto& c : cases) {
    // A new state per row, so no format chosen in an earlier row can influence the result.
    TProfileEditorState fresh;
    p->SetSaveType(stAttachmentsOnly);
    fresh.ShowProfile(*p);
    // Click works on ed, so its two steps are repeated here for the fresh editor.
    TMenuListItem* item = fresh.Lists.Item(c.Main);
    fresh.Lists.List(fresh.Lists.ListOf(c.Main)).Click(*item);
    fresh.ItemClicked(*item);
    EXPECT_EQ(fresh.Collect(p->Data()).SaveType, c.Expected);
  }
}

TEST_F(ProfileEditorTest, ChangeAndChangeBackLeavesNothingPending) {
  ed.ShowProfile(*p);
  Click(eiDatesWithTime);
  EXPECT_TRUE(ed.Lists.Item(eiDatesWithTime)->Modified());
  EXPECT_TRUE(ed.Pending());
  Click(eiDatesWithTime);
  // The mark compares the current check state with the one shown, so a second click removes it
  // again.
  EXPECT_FALSE(ed.Lists.Item(eiDatesWithTime)->Modified());
  EXPECT_FALSE(ed.Pending());
  // A radio change and back in the main list too.
  Click(eiDoNotArchive);
  EXPECT_TRUE(ed.Pending());
  // Save as mail is the item a new profile starts with, so choosing it restores the initial state.
  Click(eiSaveAsMail);
  EXPECT_FALSE(ed.Pending());
  // A pattern edit is pending until stored.
  ed.FileNaming = "%Subject";
  // The text fields are plain members, so the editor learns of an edit only through this call. It
  // counts as pending even though the text equals the stored one.
  ed.MarkEdited();
  EXPECT_TRUE(ed.Pending());
  ed.StoreProfile(smSave, *p, top);
  EXPECT_FALSE(ed.Pending());
  EXPECT_EQ(p->SavingPattern(), "%Subject");
}

TEST_F(ProfileEditorTest, ApplyChangesSpreadsOnlyWhatChanged) {
  // Gives S values that differ from P's, so that a field spread by mistake would be seen.
  s->SetDatesWithTime(true);
  s->SetIncludeMailInfos(false);
  ed.ShowProfile(*p);
  ed.FileNaming = "%Sent";
  ed.MarkEdited();
  ed.StoreProfile(smApplyChangesToAll, *p, top);
  // Only the file naming was edited, so the pattern is the one thing that travels.
  for (TQVProfile* x : {p, c, s}) EXPECT_EQ(x->SavingPattern(), "%Sent") << x->Name();
  EXPECT_EQ(root->SavingPattern(), "");  // a group has no options of its own
  EXPECT_EQ(s->SaveType(), stAttachmentsOnly);
  EXPECT_TRUE(s->DatesWithTime());
  EXPECT_FALSE(s->IncludeMailInfos());
  EXPECT_EQ(root->SaveType(), stGroup);
  EXPECT_EQ(s->Name(), "S");

  // Changes to sub-profiles reach C only; mail infos are never spread.
  ed.ShowProfile(*p);
  Click(eiSaveAsText);
  Click(eiIncludeMailInfos);
  ed.StoreProfile(smApplyChangesToSubProfiles, *p, top);
  EXPECT_EQ(c->SaveType(), p->SaveType());
  // P took the clicked value and C kept its own, hence the difference.
  EXPECT_NE(c->IncludeMailInfos(), p->IncludeMailInfos());
  EXPECT_EQ(s->SaveType(), stAttachmentsOnly);
}

TEST_F(ProfileEditorTest, OptionsToSubProfilesWithoutChildrenChangesOnlyTheProfile) {
  ed.ShowProfile(*c);
  Click(eiParentFolderNames);
  Click(eiSaveAsText);
  // Taken after the clicks, which change only the editor; the tree itself changes first in
  // StoreProfile.
  const TQVProfileData pBefore = p->Data(), sBefore = s->Data(), rootBefore = root->Data();
  ed.StoreProfile(smApplyOptionsToSubProfiles, *c, top);
  EXPECT_TRUE(c->IncludeParentFolderNames());
  EXPECT_EQ(p->Data(), pBefore);
  EXPECT_EQ(s->Data(), sBefore);
  EXPECT_EQ(root->Data(), rootBefore);
  // Options to all: the root group and groups too, and only the advanced and marking fields.
  ed.ShowProfile(*c);
  ed.StoreProfile(smApplyOptionsToAll, *c, top);
  // Unlike a pattern or save type, the advanced options do reach a group.
  EXPECT_TRUE(root->IncludeParentFolderNames());
  EXPECT_TRUE(s->IncludeParentFolderNames());
  EXPECT_EQ(s->SaveType(), stAttachmentsOnly);
}

TEST_F(ProfileEditorTest, PasteKeepsTheNameAndTakesEverythingElse) {
  s->SetRootPath("/elsewhere/");
  s->SetSavingPattern("%Account\\%Subject");
  s->SetExcludeExtensions("exe");
  TOptionClipboard clip;
  // Pasting from an empty clipboard reports false, and the button state agrees with that.
  EXPECT_FALSE(clip.Paste(*p));
  EXPECT_FALSE(ButtonStates(p, clip.HasProfile()).PasteOptions);
  clip.Copy(*s);
  p->SetName("Work");
  ASSERT_TRUE(clip.Paste(*p));
  // Comparing the whole data block, not single fields, catches a field that the copy leaves out.
  TQVProfileData expected = s->Data();
  expected.Name = "Work";
  EXPECT_EQ(p->Data(), expected);
  EXPECT_TRUE(ButtonStates(p, clip.HasProfile()).PasteOptions);
}

TEST(ProfileEditorFields, DirectoryLayoutAndFileNamingNormalize) {
  // Caret is a position in Text and must follow its character through the changes. In the first
  // case two of seven characters are dropped, so 7 becomes 5, in front of the delimiter that is
  // then appended. A layout turns a forbidden character into '_' and ends with one backslash; file
  // naming removes delimiters altogether, so six characters with two of them end at 4.
  struct {
    bool Layout;
    const char* Text;
    int Caret;
    const char* Expected;
    int ExpectedCaret;
  } cases[] = {
      {true, "a\\\\b//c", 7, "a\\b\\c\\", 5},  // '/' is the delimiter too
      {true, "Inbox/2002", 10, "Inbox\\2002\\", 10},
      {true, "a\\\\\\b", 3, "a\\b\\", 2},  // caret inside the run stays after the kept one
      {true, "%Folder name", 12, "%Folder name\\", 12},
      {true, "x:y\\", 1, "x_y\\", 1},
      {true, "", 0, "", 0},
      {true, "a\\", 1, "a\\", 1},
      {false, "a\\b/c?", 6, "abc_", 4},
      {false, "%Subject", 3, "%Subject", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TFieldEdit r =
        c.Layout ? NormalizeDirectoryLayout(c.Text, c.Caret) : NormalizeFileNaming(c.Text, c.Caret);
    EXPECT_EQ(r.Text, c.Expected);
    EXPECT_EQ(r.Caret, c.ExpectedCaret);
    EXPECT_EQ(r.Changed, std::string(c.Text) != c.Expected);
  }
}

TEST(ProfileEditorFields, RecipientTokenGivesOnePathPerRecipient) {
  // Found by its caption, so the test does not depend on the button order.
  const TFieldButton* to = nullptr;
  for (const TFieldButton& b : FieldButtons())
    if (std::string(b.Caption) == "To (addresses)") to = &b;
  ASSERT_NE(to, nullptr);
  // Replaces the selection of two characters at position 13, the "xx". The token has 15
  // characters, so the caret lands behind it at 28.
  TFieldEdit layout = InsertFieldToken("%Folder name\\xx", 13, 2, to->FieldName);
  EXPECT_EQ(layout.Text, "%Folder name\\%To (addresses)");
  EXPECT_EQ(layout.Caret, 28);
  // Appends the closing backslash, without which "%Subject.eml" below would run into the
  // recipient's folder name.
  layout = NormalizeDirectoryLayout(layout.Text, layout.Caret);

  TOEMessageRec msg;
  msg.Data.Subject = "Hello";
  // Names and addresses are parallel lists separated by semicolons; this token takes the
  // addresses.
  msg.Data.ReceiverNames = "Ann;Bob";
  msg.Data.ReceiverAddresses = "ann@example.com;bob@example.com";
  TNamingContext ctx;
  ctx.Message = &msg;
  ctx.FolderName = "Inbox";
  ctx.Identity = "Main Identity";
  std::vector<std::string> paths;
  ComposeTargetNames(ctx, "/r/", layout.Text + "%Subject.eml", paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/r/Inbox/ann@example.com/Hello.eml",
                                             "/r/Inbox/bob@example.com/Hello.eml"}));
  // The sample shows the first recipient's path only, without the root folder and with the
  // extension added.
  EXPECT_EQ(SampleResult(ctx, layout.Text, "%Subject"), "Inbox/ann@example.com/Hello.eml");
  ctx.Message = nullptr;
  // With no message there is no subject to fill in, so that token stays as it is, while the
  // identity still comes from the context.
  EXPECT_EQ(SampleResult(ctx, "%Identity\\", "%Subject"), "Main Identity/%Subject.eml");
}

// Writes a tree as one line by following the first child from the first node. That covers the
// whole tree only if it is a plain chain, which the check on the number of children confirms at
// each node.
std::string Flatten(const std::vector<TPatternNode>& nodes) {
  // Indexed by the node's Kind, so the order must match the values of that enumeration.
  static const char* const kKinds[] = {"folder", "drive", "field", "file"};
  std::string s;
  for (const TPatternNode* n = nodes.empty() ? nullptr : &nodes[0]; n;
       n = n->Children.empty() ? nullptr : &n->Children[0]) {
    EXPECT_LE(n->Children.size(), 1u);
    s += (s.empty() ? "" : " > ") + n->Text + ":" + kKinds[n->Kind];
  }
  return s;
}

TEST(ProfileEditorFields, PatternAndRootTrees) {
  // A doubled delimiter gives no empty folder. The text behind the last delimiter is the file, and
  // the drive reads "C::" because its own colon is followed by the separator.
  EXPECT_EQ(Flatten(SplitPatternTree("C:\\\\Mail\\%Account\\%Subject")),
            "C::drive > Mail:folder > %Account:field > %Subject:file");
  // Characters not allowed in a name are dropped here, and a pattern that ends in a delimiter has
  // no file node.
  EXPECT_EQ(Flatten(SplitPatternTree("ab:c<d>\\%Sent\\")), "abcd:folder > %Sent:field");
  EXPECT_EQ(Flatten(SplitPatternTree("")), "");
  // The leading slash becomes the drive node, and a space does not split a name. A relative path,
  // as below, has no drive node.
  EXPECT_EQ(Flatten(SplitRootTree("/home/me/Mail Archive/")),
            "/:drive > home:folder > me:folder > Mail Archive:folder");
  EXPECT_EQ(Flatten(SplitRootTree("Mail Archive/")), "Mail Archive:folder");
}

TEST_F(ProfileEditorTest, TreeCommandsAndButtonStates) {
  // The root group is never deleted nor renamed; a group is not copied.
  TEditorButtonStates rs = ButtonStates(root, true);
  // The clipboard is reported as filled, so PasteOptions is off because of the root group itself.
  EXPECT_FALSE(rs.Delete || rs.Rename || rs.CopyOptions || rs.PasteOptions || rs.ShowOptionPages);
  EXPECT_TRUE(rs.NewGroup && rs.NewProfile);
  EXPECT_FALSE(DeleteProfileCommand(top, root));
  EXPECT_EQ(top.Count(), 1);
  // Without a selected profile there is no parent to create something in.
  EXPECT_FALSE(ButtonStates(nullptr, true).NewGroup);
  p->SetSaveType(stAlwaysSkip);
  TEditorButtonStates ps = ButtonStates(p, false);
  EXPECT_TRUE(ps.Delete && ps.CopyOptions && ps.ShowOptionPages);
  // A profile that always skips mail writes no files, so its save-as page is not offered, while
  // the other option pages are.
  EXPECT_FALSE(ps.ShowSaveAsPage);

  TQVProfile* g = NewGroup(*root);
  EXPECT_EQ(g->SaveType(), stGroup);
  EXPECT_EQ(g->Owner(), &root->SubProfiles());
  TQVProfile* n = NewProfile(*g);
  EXPECT_EQ(n->SaveType(), stMailWithAttachments);
  EXPECT_GT(n->ID(), 0);
  RenameProfile(*n, "Mine");
  // Deleting the group moves its member up into the root group.
  ASSERT_TRUE(DeleteProfileCommand(top, g));
  // The member profile survives its group under the same pointer; g must not be used after the
  // deletion.
  EXPECT_EQ(n->Owner(), &root->SubProfiles());
  EXPECT_EQ(n->Name(), "Mine");
  EXPECT_EQ(DeleteQuestion("Mine"), "Are you sure you want to delete \"Mine\" ?\r\n\r\n");

  SetRootForAllProfiles(top, RootFromChosenFolder("/new"));
  // The root folder goes to groups as well as profiles, and RootFromChosenFolder has added the
  // closing slash.
  for (TQVProfile* x : {root, p, c, s, n}) EXPECT_EQ(x->RootPath(), "/new/");
  EXPECT_STREQ(StoreQuestion(smSave), "");
  EXPECT_STREQ(StoreQuestion(smApplyChangesToSubProfiles), kQuestionApplyChangesToSubProfiles);
}

TEST_F(ProfileEditorTest, ExtensionDialogResultAndMirroredItems) {
  p->SetSaveType(stTextPreferredWithAttachments);
  p->SetIncludeExtensions("jpg");
  ed.ShowProfile(*p);
  EXPECT_EQ(ed.Lists.Item(eiTextIncludeTypes)->Text(), "Only include file types (jpg)");
  EXPECT_EQ(ed.Lists.Item(eiOnlyExcludeTypes)->Text(), "Exclude file types (no filter set)");
  // The same filter appears as an item in the text part and in the attachments-only part, and both
  // follow the profile.
  EXPECT_TRUE(ed.Lists.Checked(eiOnlyIncludeTypes));

  // A click on the item toggles it; the dialog's result decides its state and mark.
  TMenuListItem* inc = ed.Lists.Item(eiTextIncludeTypes);
  ed.Lists.List(elMain).Click(*inc);
  // For a filter item the return value is true, and the outcome of the extension dialog is then
  // handed to AfterExtensionDialog.
  EXPECT_TRUE(ed.ItemClicked(*inc));
  // False means cancelled: both texts are ignored and the check mark that the click removed is put
  // back.
  ed.AfterExtensionDialog(false, "ignored", "ignored", *p);
  EXPECT_TRUE(inc->Checked());
  EXPECT_FALSE(ed.Pending());

  // Confirmed with the include filter cleared and an exclude filter set, so both items count as
  // modified. Extensions are stored one per line but shown separated by commas.
  ed.AfterExtensionDialog(true, "", "exe\r\ncom", *p);
  EXPECT_FALSE(inc->Checked());
  EXPECT_TRUE(inc->Modified());
  EXPECT_TRUE(ed.Lists.Item(eiOnlyExcludeTypes)->Modified());
  EXPECT_EQ(ed.Lists.Item(eiOnlyExcludeTypes)->Text(), "Exclude file types (exe, com)");
  EXPECT_EQ(inc->Text(), "Only include file types (no filter set)");
  ed.StoreProfile(smSave, *p, top);
  EXPECT_EQ(p->IncludeExtensions(), "");
  EXPECT_EQ(p->ExcludeExtensions(), "exe\r\ncom");

  // The two attached-mails items follow each other.
  bool was = ed.Lists.Checked(eiOnlyAttachedMails);
  // The click goes to the text part's item, the check below looks at the attachments-only one.
  // Both stand for the single field that is stored afterwards.
  Click(eiTextAttachedMails);
  EXPECT_EQ(ed.Lists.Checked(eiOnlyAttachedMails), !was);
  ed.StoreProfile(smSave, *p, top);
  EXPECT_EQ(p->AttachedMailsAsAttachments(), !was);
}

TEST_F(ProfileEditorTest, MarkingItemsAreKeptButDisabled) {
  p->SetMarkWithHash(true);
  ed.ShowProfile(*p);
  TMenuListItem* hash = ed.Lists.Item(eiMarkWithHash);
  EXPECT_FALSE(hash->Enabled());
  EXPECT_NE(hash->Hint().find(kMarkingNotAppliedHint), std::string::npos);
  EXPECT_EQ(hash->Text(), "Replace first string characters by \"#\" in Outlook Express");
  // A disabled item rejects the click, so the stored value comes through the next save unchanged.
  EXPECT_FALSE(ed.Lists.List(elMarking).Click(*hash));
  ed.StoreProfile(smSave, *p, top);
  EXPECT_TRUE(p->MarkWithHash());
}

TEST(ProfileEditorFolders, NotEmptyFolderWithoutArchiveIsConfirmed) {
  namespace fs = std::filesystem;
  // The process ID keeps test runs at the same time out of each other's folder; the removal below
  // clears what an aborted run left.
  fs::path dir = fs::temp_directory_path() / ("corvana_edcore_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_FALSE(FolderNeedsConfirmation(dir.string()));
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // check. One ordinary file is enough to require confirmation, until an archive index is there
  // too.
  std::ofstream(dir / "notes.txt") << "x";
  EXPECT_TRUE(FolderNeedsConfirmation(dir.string()));
  std::ofstream(dir / "archiveindex.html") << "x";
  EXPECT_FALSE(FolderNeedsConfirmation(dir.string()));
  fs::remove_all(dir);
}

// Sequences of editor actions that used to leave a profile that could not be set back, a filter
// lost or a wrong name: one case per fault, each from a fresh tree and editor.
TEST_F(ProfileEditorTest, NoSequenceOfEditorActionsBreaksAProfile) {
  // Fault labels a failure in the trace. Run returns nothing, as the ASSERT macros require; a
  // failed one leaves only that lambda, so the later cases still run.
  struct Case {
    const char* Fault;
    std::function<void()> Run;
  };
  // The lambdas reach p, c, s and ed through the fixture, so each sees the tree that SetUp builds
  // right before it runs.
  const Case cases[] = {
      {"Save & apply changes to all after a save-type change reaches groups",
       [&] {
         TQVProfile* group = NewGroup(*root);
         TQVProfile* member = NewProfile(*group);
         ed.ShowProfile(*p);
         Click(eiSaveAsText);
         ASSERT_TRUE(ed.StoreProfile(smApplyChangesToAll, *p, top));
         EXPECT_EQ(root->SaveType(), stGroup);
         EXPECT_EQ(group->SaveType(), stGroup);
         // Neither save type nor pattern is spread to a group, even one nested in the tree, but
         // the profile inside that group is reached.
         EXPECT_EQ(group->SavingPattern(), root->SavingPattern());
         for (TQVProfile* x : {p, c, s, member}) EXPECT_EQ(x->SaveType(), p->SaveType());
         EXPECT_TRUE(ButtonStates(group, false).ShowOptionPages == false);
       }},
      {"a confirmed filter is dropped by a cancelled dialog",
       [&] {
         ed.ShowProfile(*p);
         ed.AfterExtensionDialog(true, "jpg", "", *p);  // OK
         EXPECT_TRUE(ed.Pending());
         ed.AfterExtensionDialog(false, "", "", *p);  // opened again, Cancel
         EXPECT_TRUE(ed.Pending());                   // "Save" stays on
         EXPECT_EQ(ed.IncludeExtensions, "jpg");
         EXPECT_TRUE(ed.Lists.Checked(eiTextIncludeTypes));
         EXPECT_TRUE(ed.Lists.Item(eiTextIncludeTypes)->Modified());
         // Storing makes "jpg" the new value to compare with, which is why changing to "gif" and
         // back below leaves nothing pending.
         ASSERT_TRUE(ed.StoreProfile(smSave, *p, top));
         EXPECT_EQ(p->IncludeExtensions(), "jpg");
         // Stored: a later cancelled dialog changes nothing and leaves nothing pending.
         ed.AfterExtensionDialog(false, "", "", *p);
         EXPECT_FALSE(ed.Pending());
         EXPECT_EQ(ed.IncludeExtensions, "jpg");
         // Changed and undone in the dialog: nothing pending either.
         ed.AfterExtensionDialog(true, "gif", "", *p);
         ed.AfterExtensionDialog(true, "jpg", "", *p);
         EXPECT_FALSE(ed.Pending());
       }},
      {"a new profile in the root group copies its empty pattern",
       [&] {
         TQVProfile* made = NewProfile(*root);
         // A group has no usable pattern to pass on, so the new profile gets the standard one for
         // mail files.
         EXPECT_EQ(made->SavingPattern(), kMailFilesPattern);
         EXPECT_EQ(made->SaveType(), stMailWithAttachments);
         TQVProfile* copy = NewProfile(*p);  // a profile's copy keeps a pattern that names files
         EXPECT_EQ(copy->SavingPattern(), "%Subject");
       }},
      {"a pattern that names no file is saved",
       [&] {
         // Blanks count as no name, just like no text at all. The refusal must leave the profile
         // untouched and the edit pending, so the user can correct it.
         for (const char* naming : {"", "  "}) {
           ed.ShowProfile(*p);
           ed.DirectoryLayout = "\\";
           ed.FileNaming = naming;
           ed.MarkEdited();
           EXPECT_EQ(ed.StoreRefusal(p->Data()), kRefusalNoFileNaming);
           EXPECT_FALSE(ed.StoreProfile(smSave, *p, top));
           EXPECT_EQ(p->SavingPattern(), "%Subject");
           EXPECT_TRUE(ed.Pending());
         }
         // Store copies take the store's names: a layout alone is right there.
         ed.ShowProfile(*p);
         Click(eiStoreFileCopy);
         ed.DirectoryLayout = "Store copies\\";
         ed.FileNaming = "";
         EXPECT_TRUE(ed.StoreProfile(smSave, *p, top));
         EXPECT_EQ(p->SavingPattern(), "Store copies\\");
       }},
      {"a new main choice takes its format from the profile shown before",
       [&] {
         p->SetSaveType(stTextPreferred);
         // Shows a text-only mail profile and a plain text profile before S, so the editor has
         // seen other formats for both main items. Neither may influence the first format chosen
         // for S.
         TQVProfile* mailText = NewProfile(*root);
         mailText->SetSaveType(stMailTextOnly);
         ed.ShowProfile(*mailText);
         ed.ShowProfile(*p);  // text preferred, no attachments
         ed.ShowProfile(*s);
         Click(eiSaveAsMail);
         EXPECT_EQ(ed.Collect(s->Data()).SaveType, stMailWithAttachments);
         // Showing S again discards the mail choice, which was never stored.
         ed.ShowProfile(*s);
         Click(eiSaveAsText);
         EXPECT_EQ(ed.Collect(s->Data()).SaveType, stWebPreferred);
       }},
      {"a '/' typed in the layout becomes '_'",
       [&] {
         EXPECT_EQ(NormalizeDirectoryLayout("Inbox/2002", 10).Text, "Inbox\\2002\\");
         EXPECT_EQ(NormalizeDirectoryLayout("%Folder path/%Year/", 19).Text,
                   "%Folder path\\%Year\\");
       }},
      {"the sample is not the run's name",
       [&] {
         TOEMessageRec m;
         // The literal is split because the "e" after \xDF would otherwise be read as a further
         // hex digit.
         m.Data.Subject =
             "Gr\xFC\xDF"
             "e aus M\xFC"
             "nchen";  // the store's code page
         TNamingContext ctx;
         ctx.Message = &m;
         ctx.FolderName = "Inbox";
         // The subject is converted to UTF-8, so the single byte \xFC becomes \xC3\xBC. The
         // extension follows the save type, here .htm.
         EXPECT_EQ(RunSample(ctx, stWebPreferred, "", "%Subject"),
                   "Gr\xC3\xBC\xC3\x9F"
                   "e aus M\xC3\xBC"
                   "nchen.htm");
         EXPECT_EQ(RunSample(ctx, stTextPreferred, "%Folder name\\", "x"), "Inbox/x.txt");
         EXPECT_EQ(RunSample(ctx, stMailWithAttachments, "", "x"), "x.eml");
         // For attachments the name comes from an example attachment, not from the file naming
         // "x", and %Extension gives its "pdf" as folder.
         EXPECT_EQ(RunSample(ctx, stAttachmentsOnly, "%Extension\\", "x"), "pdf/report.pdf");
         // A store copy is named after the mail folder, so the file naming may be left out.
         EXPECT_EQ(RunSample(ctx, stStoreFileCopy, "Store copies\\", ""), "Store copies/Inbox.dbx");
         // Without a message shown, the example message gives a name, not the pattern.
         ctx.Message = &SampleMessage();
         EXPECT_EQ(RunSample(ctx, stMailWithAttachments, "%Year\\", "%Subject"),
                   "2002/Re_ Lunch on Friday.eml");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fault);
    // The old tree goes before SetUp builds the next one, which also renews the pointers. ed is
    // one object for all cases and only loses its modified marks here, so a case that uses it
    // calls ShowProfile first.
    top.Clear();
    ed.Lists.ClearModified();
    SetUp();
    c.Run();
  }
}

}  // namespace
}  // namespace corvana

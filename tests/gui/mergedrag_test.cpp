// Merging the selected messages from the window (a job, its question, the page in the main
// view) and the data of a drag of messages out of the grid (files written only when the drop
// target asks, once).
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dbxwriter.h"
#include "gui/dragdata.h"
#include "gui/guihost.h"
#include "gui/htmlview.h"
#include "gui/mainwindow.h"
#include "gui/messageviewer.h"
#include "gui/outlookgrid.h"
#include "guitest.h"
#include "readback.h"
#include "recordingsink.h"
#include "shell/dragout.h"
#include "windowrig.h"

using namespace corvana;
using corvana::test::ReadAll;
using namespace corvana::gui;
namespace fs = std::filesystem;

class TMergeDragTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/mergedrag-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    test::WriteBigFolder(FDir);
    fs::create_directories(FDir / "data");
    const std::vector<std::string> args = {"-ff", (FDir / "big" / "Folders.dbx").string(), "-mf",
                                           "Small"};
    FRig.host.AnswerQuestion = [this](const TQuestion& q) {
      FQuestions.push_back(q.Kind);
      return mbYes;
    };
    FRig.host.OnNotice = [this](const std::string& t) { FNotices.push_back(t); };
    test::TWindowStart start;
    start.Args = args;
    start.Program = (FDir / "corvana").string();
    start.DataFolder = (FDir / "data").string();
    test::StartWindow(FRig, start);
    QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Opening() && !FRig.core->Jobs().Running(), 20000);
    QCOMPARE(FRig.core->Grid().RowCount() - 1, 3);
  }
  void cleanupTestCase() {
    test::CloseWindow(FRig);
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // The three messages merged into one page, shown in the main view after the question.
  void mergeSelected() {
    FRig.window->Grid()->selectAll();
    QCOMPARE(FRig.window->Grid()->SelectedRows().size(), size_t(3));
    FRig.window->MergeSelected();
    QVERIFY(FRig.core->Busy());
    QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Busy(), 20000);
    const TMergeResult& m = FRig.core->LastMerge();
    QVERIFY2(!m.Failed, m.Message.c_str());
    QCOMPARE(m.Pages, 3);
    QCOMPARE(FQuestions.back(), TQuestionKind::qkShowMergedMails);
    const std::string page = ReadAll(m.File);
    size_t at = 0;
    for (const char* subject : {"Small note 3", "Small note 2", "Small note 1"}) {
      const size_t next = page.find(subject, at);
      QVERIFY2(next != std::string::npos, subject);
      at = next;
    }
    QTRY_COMPARE_WITH_TIMEOUT(FRig.window->Viewer()->View()->CurrentFile(),
                              QString::fromStdString(m.File), 20000);
    // The merged page reads only its own folder, where nothing but the merge lies.
    QVERIFY(QString::fromStdString(m.File).endsWith("/merge/mergedmails.htm"));
    QCOMPARE(FRig.window->Viewer()->View()->Root(),
             QFileInfo(QString::fromStdString(m.File)).absolutePath());
    QVERIFY(FRig.window->Viewer()->CanSaveShownPage());
    const QString saved = QString::fromStdString((FDir / "saved.htm").string());
    QVERIFY(FRig.window->Viewer()->SaveShownPage(saved));
    QCOMPARE(ReadAll((FDir / "saved.htm").string()), page);
  }

  // A drag's data: the names are offered at once, the files are written at the first request
  // only, byte for byte; a drag that is never asked writes nothing.
  void dragDataWritesWhenAsked() {
    const std::vector<TMainCore::TRowMessage> rows = FRig.core->RowMessages({1, 2, 3});
    QCOMPARE(rows.size(), size_t(3));
    const std::string folder = PrepareDragFolder();
    auto items = [&] {
      std::vector<TDragItem> list;
      for (const auto& r : rows)
        list.push_back(TDragItem{DragFilePath(folder, r.Subject, uint32_t(r.BodyOffset), 1252),
                                 r.StoreFile, r.Offset, r.Recreated, r.Subject});
      return list;
    };
    test::TRecordingSink sink;
    {
      // Escape before any request: nothing written.
      TDragMimeData unused(std::make_unique<TDragWriter>(items(), 1252), sink);
      QVERIFY(unused.hasFormat(QStringLiteral("text/uri-list")));
      for (const std::string& p : unused.Writer().Paths()) QVERIFY(!fs::exists(p));
    }
    TDragMimeData data(std::make_unique<TDragWriter>(items(), 1252), sink);
    const QList<QUrl> urls = data.urls();
    QCOMPARE(urls.size(), 3);
    TStoreTextReader reader;
    for (int i = 0; i < 3; ++i) {
      const QString path = urls[i].toLocalFile();
      QVERIFY(path.endsWith(QStringLiteral(".eml")));
      QCOMPARE(ReadAll(path.toStdString()), reader.Read(rows[i].StoreFile, rows[i].Offset));
    }
    const size_t reports = sink.Progresses.size();
    QVERIFY(reports > 0);
    // Asked again: the same files, nothing written anew.
    QCOMPARE(data.urls(), urls);
    QCOMPARE(sink.Progresses.size(), reports);
    QCOMPARE(data.Requests(), 2);
  }

private:
  fs::path FDir;
  test::TWindowRig FRig;
  std::vector<TQuestionKind> FQuestions;
  std::vector<std::string> FNotices;
};

CORVANA_GUI_TEST_MAIN(TMergeDragTest)
#include "mergedrag_test.moc"

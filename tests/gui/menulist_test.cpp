// The option checklist panel: clicks on items follow the check rules and mark changed items red
// (and not red once changed back), disabled children ignore clicks, hovering brightens and shows
// the help icon whose click opens the hint; the title bar collapses and expands the panel to its
// final heights with its signals, hiding its child widgets meanwhile and dragging the control
// tied to its bottom edge along.
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/menulist.h"
#include "guitest.h"

using corvana::TMenuListItem;
using corvana::TMenuListItems;
using corvana::gui::TMenuList;

namespace {

struct TFixture {
  QWidget Host;
  TMenuList* List;
  TMenuListItem* Text;
  TMenuListItem* Html;
  TMenuListItem* Attach;
  TMenuListItem* Include;
  TMenuListItem* Exclude;

  TFixture() {
    Host.resize(400, 400);
    List = new TMenuList(&Host);
    List->SetTitle("Save mail as...");
    TMenuListItems& items = List->Items();
    items.SetLoading(true);
    Text = items.Add("Text file");
    Html = items.Add("Web page", "Saved with its pictures.");
    Attach = items.Add("Save attachments", {}, 0);
    Attach->SetShowChecked(corvana::cvAlways);
    Include = Attach->Items().Add("Include file types", {}, 0);
    Exclude = Attach->Items().Add("Exclude file types", {}, 0);
    Include->SetShowChecked(corvana::cvAlways);
    Text->SetChecked(true);
    Attach->SetEnabled(true);
    items.SetLoading(false);
    // Loaded unchecked: the children start disabled.
    Include->SetEnabled(false);
    Exclude->SetEnabled(false);
    List->setGeometry(10, 10, 260, 200);
    Host.show();
    if (!QTest::qWaitForWindowExposed(&Host)) qFatal("not exposed");
  }

  void Click(TMenuListItem* item, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(List, button, {}, List->ItemRect(*item).center());
  }
  void Hover(const QPoint& at) {
    QMouseEvent move(QEvent::MouseMove, at, List->mapToGlobal(at), Qt::NoButton, {}, {});
    QApplication::sendEvent(List, &move);
  }
  int RedPixels(TMenuListItem* item) {
    const QImage shot = List->grab().toImage();
    return corvana::test::CountPixels(shot, List->ItemRect(*item), [](QRgb c) {
      return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
    });
  }
};

const QColor kBlue(0, 0, 255), kBlack(0, 0, 0), kRed(255, 0, 0);

}  // namespace

class TMenuListTest : public QObject {
  Q_OBJECT

private slots:
  void ClicksFollowTheRulesAndMarkChanges() {
    TFixture f;
    QSignalSpy clicked(f.List, &TMenuList::ItemClicked);
    QCOMPARE(f.List->TextColor(*f.Text), kBlue);
    QCOMPARE(f.List->TextColor(*f.Html), kBlack);
    QCOMPARE(f.RedPixels(f.Html), 0);

    // The radio pair: checking one unchecks the other, both now differ from the loaded state.
    f.Click(f.Html);
    QVERIFY(f.Html->Checked() && !f.Text->Checked());
    QCOMPARE(f.List->TextColor(*f.Html), kRed);
    QCOMPARE(f.List->TextColor(*f.Text), kRed);
    QVERIFY(f.RedPixels(f.Html) > 0);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][0].value<TMenuListItem*>(), f.Html);
    QCOMPARE(clicked[0][1].value<Qt::MouseButton>(), Qt::LeftButton);

    // The checked one of the pair cannot be unchecked by itself.
    f.Click(f.Html);
    QVERIFY(f.Html->Checked());

    // Changing back clears the marks: blue checked, black unchecked, nothing red drawn.
    f.Click(f.Text);
    QVERIFY(f.Text->Checked() && !f.Html->Checked());
    QCOMPARE(f.List->TextColor(*f.Text), kBlue);
    QCOMPARE(f.List->TextColor(*f.Html), kBlack);
    QCOMPARE(f.RedPixels(f.Html), 0);
    QCOMPARE(f.RedPixels(f.Text), 0);

    // Children of an unchecked parent are grey and ignore clicks (no item event either).
    const QColor grey = f.List->palette().color(QPalette::Disabled, QPalette::WindowText);
    QCOMPARE(f.List->TextColor(*f.Include), grey);
    clicked.clear();
    f.Click(f.Include);
    QVERIFY(!f.Include->Checked());
    QCOMPARE(clicked.size(), 0);
    // Checking the parent enables them; then they take clicks.
    f.Click(f.Attach);
    QVERIFY(f.Attach->Checked() && f.Include->Enabled());
    f.Click(f.Include);
    QVERIFY(f.Include->Checked());
    QCOMPARE(f.List->TextColor(*f.Include), kRed);
    // Other buttons reach the item event without changing the item.
    clicked.clear();
    f.Click(f.Exclude, Qt::RightButton);
    QVERIFY(!f.Exclude->Checked());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked[0][1].value<Qt::MouseButton>(), Qt::RightButton);

    // Children are indented under their parent, one line apart; the size hint holds them all.
    const QRect parent = f.List->ItemRect(*f.Attach), child = f.List->ItemRect(*f.Include);
    QCOMPARE(child.left(), parent.left() + TMenuList::kIndent);
    QCOMPARE(child.top(), parent.bottom() + 1);
    QCOMPARE(f.List->ItemRect(*f.Text).topLeft(),
             QPoint(TMenuList::kItemsLeft, TMenuList::kItemsTop));
    const QSize hint = f.List->sizeHint();
    for (TMenuListItem* item : {f.Text, f.Html, f.Attach, f.Include, f.Exclude})
      QVERIFY(QRect(QPoint(0, 0), hint).contains(f.List->ItemRect(*item)));
  }

  void HoverBrightensAndHelpIconShowsTheHint() {
    TFixture f;
    // Hovered: unchecked black + 30, checked blue + 100, changed red + 100.
    f.Hover(f.List->ItemRect(*f.Html).topLeft() + QPoint(2, 2));
    QCOMPARE(f.List->HoveredItem(), f.Html);
    QCOMPARE(f.List->TextColor(*f.Html), QColor(30, 30, 30));
    f.Hover(f.List->ItemRect(*f.Text).center());
    QCOMPARE(f.List->TextColor(*f.Text), QColor(100, 100, 255));
    QCOMPARE(f.List->TextColor(*f.Html), kBlack);
    f.Click(f.Html);
    f.Hover(f.List->ItemRect(*f.Html).topLeft() + QPoint(2, 2));
    QCOMPARE(f.List->TextColor(*f.Html), QColor(255, 100, 100));

    // The help icon is the right end of an item with a hint: its click shows the hint without
    // touching the item, placed off the item's rectangle.
    const QRect r = f.List->ItemRect(*f.Html);
    const QPoint icon(r.right() - 2, r.center().y());
    f.Hover(icon);
    QSignalSpy clicked(f.List, &TMenuList::ItemClicked);
    QTest::mouseClick(f.List, Qt::LeftButton, {}, icon);
    QVERIFY(f.Html->Checked());
    QCOMPARE(clicked.size(), 0);
    QWidget* hint = f.List->HintWindow();
    QVERIFY(hint);
    QCOMPARE(qobject_cast<QLabel*>(hint)->text(), QString("Saved with its pictures."));
    QCOMPARE(hint->pos(), f.List->mapToGlobal(r.topLeft() + QPoint(35, 20)));
    // Moving to another item hides it.
    f.Hover(f.List->ItemRect(*f.Text).center());
    QVERIFY(!f.List->HintWindow());
    // An item without a hint has no icon: its right end is an ordinary click.
    const QRect t = f.List->ItemRect(*f.Text);
    QTest::mouseClick(f.List, Qt::LeftButton, {}, QPoint(t.right() - 2, t.center().y()));
    QVERIFY(f.Text->Checked());
    QVERIFY(!f.List->HintWindow());
  }

  void CollapseAndExpand() {
    TFixture f;
    auto* inside = new QLabel("inside", f.List);
    inside->move(150, 60);
    inside->show();
    auto* below = new QWidget(&f.Host);
    below->setGeometry(10, 220, 260, 50);
    below->show();
    f.List->SetControlToMove(below);
    QSignalSpy collapsed(f.List, &TMenuList::OnCollapse);
    QSignalSpy dropped(f.List, &TMenuList::OnDropDown);
    QVERIFY(f.List->DroppedDown());
    QCOMPARE(f.List->DroppedDownHeight(), 200);

    // A click on the title bar collapses to the bar; the signal comes first, the children are
    // hidden meanwhile, the tied control follows the bottom edge.
    QTest::mouseClick(f.List, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(collapsed.size(), 1);
    QCOMPARE(dropped.size(), 0);
    QVERIFY(f.List->Animating());
    QVERIFY(!inside->isVisible());
    QTRY_VERIFY(!f.List->Animating());
    QCOMPARE(f.List->height(), TMenuList::kTitleHeight);
    QVERIFY(!f.List->DroppedDown());
    QCOMPARE(f.List->DroppedDownHeight(), 200);
    QVERIFY(inside->isVisible());
    QCOMPARE(below->geometry(), QRect(10, 220 - 178, 260, 50));
    // Items under the bar no longer take clicks.
    QTest::mouseClick(f.List, Qt::LeftButton, {}, QPoint(40, 40));
    QVERIFY(f.Text->Checked());

    QTest::mouseClick(f.List, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(dropped.size(), 1);
    QTRY_VERIFY(!f.List->Animating());
    QCOMPARE(f.List->height(), 200);
    QVERIFY(f.List->DroppedDown());
    QCOMPARE(below->geometry(), QRect(10, 220, 260, 50));

    // Widening and a new height move the tied control too; the new height is the full height.
    f.List->setGeometry(10, 10, 300, 150);
    QCOMPARE(below->geometry(), QRect(10, 170, 300, 50));
    QCOMPARE(f.List->DroppedDownHeight(), 150);
    // Never narrower than 10 pixels.
    f.List->resize(3, 150);
    QCOMPARE(f.List->width(), TMenuList::kMinWidth);

    // Hidden: at once. Turning CanCollapse off while collapsed expands; without it the title bar
    // does nothing.
    f.List->resize(300, 150);
    f.Host.hide();
    f.List->SetDroppedDown(false);
    QVERIFY(!f.List->Animating());
    QCOMPARE(f.List->height(), TMenuList::kTitleHeight);
    f.List->SetCanCollapse(false);
    QCOMPARE(f.List->height(), 150);
    QVERIFY(f.List->DroppedDown());
    f.Host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Host));
    QTest::mouseClick(f.List, Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(f.List->DroppedDown());
    QCOMPARE(collapsed.size(), 2);
  }

  void InALayoutTheHeightIsFixed() {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* list = new TMenuList(&host);
    list->setFixedHeight(140);
    auto* rest = new QWidget(&host);
    layout->addWidget(list);
    layout->addWidget(rest, 1);
    host.resize(300, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    list->SetDroppedDown(false);
    QTRY_VERIFY(!list->Animating());
    QCOMPARE(list->height(), TMenuList::kTitleHeight);
    // The layout gives the room to the widget below.
    QTRY_COMPARE(rest->geometry().top(), list->geometry().bottom() + 1 + layout->spacing());
    list->SetDroppedDown(true);
    QTRY_VERIFY(!list->Animating());
    QCOMPARE(list->height(), 140);
    QVERIFY(list->DroppedDown());
  }

  void NestedPanelsFollow() {
    TMenuList outer;
    outer.resize(200, 200);
    auto* inner = new TMenuList(&outer);
    inner->setGeometry(10, 40, 150, 120);
    outer.SetDroppedDown(false);
    QCOMPARE(outer.height(), TMenuList::kTitleHeight);
    QCOMPARE(inner->height(), TMenuList::kTitleHeight);
    outer.SetDroppedDown(true);
    QCOMPARE(outer.height(), 200);
    QCOMPARE(inner->height(), 120);
  }
};

CORVANA_GUI_TEST_MAIN(TMenuListTest)
#include "menulist_test.moc"

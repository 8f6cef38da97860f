#include "gui/progresswindow.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace corvana::gui {

namespace {

constexpr int kWidth = 460;

// A report's text as one line: line breaks (and the blanks of a folded header around them)
// become one space.
QString OneLine(const std::string& utf8) {
  static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*"));
  QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  text.replace(breaks, QStringLiteral(" "));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text.trimmed();
}

}  // namespace

// A one-line label that keeps its full text and shows it shortened in the middle to its width;
// the full text is its tool tip while shortened. Its width never asks the window to grow.
class TElidedLabel : public QLabel {
public:
  explicit TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }
  void SetFullText(const QString& text) {
    if (text == FFull && !text.isEmpty()) return;
    FFull = text;
    Elide();
  }
  QString FullText() const { return FFull; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }
  void showEvent(QShowEvent* event) override {
    QLabel::showEvent(event);
    Elide();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) Elide();
  }

private:
  void Elide() {
    const QString shown =
        fontMetrics().elidedText(FFull, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    setText(shown);
    setToolTip(shown == FFull ? QString() : FFull);
  }
  QString FFull;
};

QString ProgressTotals(const corvana::TJobProgress& p, qint64 elapsedMs) {
  QString text;
  const qint64 done = p.MessagesTotal > 0 ? p.MessagesDone : p.ItemsDone;
  const qint64 total = p.MessagesTotal > 0 ? p.MessagesTotal : p.ItemsTotal;
  if (total > 0) text = TfmProgress::tr("%1 of %2").arg(done).arg(total);
  // The time left, once a few seconds and some of the work show the pace.
  const int position = std::clamp(p.Position, 0, 1000);
  if (elapsedMs >= 3000 && position >= 20 && position < 1000) {
    const qint64 leftSeconds = elapsedMs * (1000 - position) / position / 1000;
    const QString left = leftSeconds < 60
                             ? TfmProgress::tr("less than a minute left")
                             : TfmProgress::tr("about %1 min left").arg((leftSeconds + 30) / 60);
    text = text.isEmpty() ? left : text + QStringLiteral(" \u2013 ") + left;
  }
  return text;
}

QString TfmProgress::DefaultCaption() { return tr("Archiving mails..."); }

TfmProgress::TfmProgress(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         (owner ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint)) {
  setObjectName("fmProgress");
  setModal(false);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(DefaultCaption());

  static const char* const kNames[3] = {"Label1", "Label4", "Label3"};
  for (int i = 0; i < 3; ++i) {
    FLines[i] = new TElidedLabel(this);
    FLines[i]->setObjectName(kNames[i]);
    // A hidden line keeps its place: the window does not jump while a job switches lines.
    QSizePolicy policy = FLines[i]->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    FLines[i]->setSizePolicy(policy);
  }
  QFont bold = FLines[0]->font();
  bold.setBold(true);
  FLines[0]->setFont(bold);

  FBar = new QProgressBar(this);
  FBar->setObjectName("G32_ProgressBar1");
  FBar->setRange(0, 1000);
  FBar->setValue(0);
  FBar->setTextVisible(false);

  FCancel = new QPushButton(tr("Cancel"), this);
  FCancel->setObjectName("btCancel");
  FCancel->setAutoDefault(false);
  FCancel->setDefault(false);
  // "Cancelling..." must fit without the button changing size.
  FCancel->setMinimumWidth(
      std::max(FCancel->sizeHint().width(),
               FCancel->fontMetrics().horizontalAdvance(tr("Cancelling...")) + 24));
  connect(FCancel, &QPushButton::clicked, this, &TfmProgress::RequestCancel);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  bottom->addWidget(FBar, 1, Qt::AlignVCenter);
  bottom->addWidget(FCancel, 0, Qt::AlignVCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(5);
  layout->addWidget(FLines[0]);
  layout->addSpacing(2);
  layout->addWidget(FLines[1]);
  layout->addWidget(FLines[2]);
  FTotals = new QLabel(this);
  FTotals->setObjectName("lbTotals");
  FTotals->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(FTotals);
  layout->addSpacing(4);
  layout->addStretch(1);
  layout->addLayout(bottom);

  setFixedWidth(kWidth);
  setFixedHeight(std::max(sizeHint().height(), 140));
}

QString TfmProgress::TotalsText() const { return FTotals->text(); }

QString TfmProgress::LineText(int line) const {
  return line >= 0 && line < 3 ? FLines[line]->FullText() : QString();
}

void TfmProgress::Show(const corvana::TJobProgress& p, bool mayShow) {
  const QString caption = OneLine(p.Caption);
  setWindowTitle(caption.isEmpty() ? DefaultCaption() : caption);
  const std::string* texts[3] = {&p.Line1, &p.Line2, &p.Line3};
  const bool visible[3] = {p.Line1Visible, p.Line2Visible, p.Line3Visible};
  for (int i = 0; i < 3; ++i) {
    FLines[i]->SetFullText(OneLine(*texts[i]));
    FLines[i]->setVisible(visible[i]);
  }
  FBar->setValue(std::clamp(p.Position, 0, 1000));
  if (!FClock.isValid() || p.Position <= 0) FClock.start();
  FTotals->setText(ProgressTotals(p, FClock.elapsed()));
  if (p.Visible) {
    if (!isVisible() && mayShow) show();
  } else if (isVisible()) {
    hide();
  }
}

void TfmProgress::Reset() {
  setWindowTitle(DefaultCaption());
  for (TElidedLabel* line : FLines) {
    line->SetFullText(QString());
    line->setVisible(true);
  }
  FBar->setValue(0);
  FTotals->clear();
  FClock.invalidate();
  FCancelling = false;
  FCancel->setText(tr("Cancel"));
  FCancel->setEnabled(true);
}

void TfmProgress::RequestCancel() {
  if (FCancelling) return;
  FCancelling = true;
  if (FToken) FToken->Request();
  FCancel->setEnabled(false);
  FCancel->setText(tr("Cancelling..."));
  emit CancelRequested();
}

void TfmProgress::closeEvent(QCloseEvent* event) {
  // The window manager's close does not stop a job: the window goes when a report hides it.
  // (Qt delivers close() of a top-level window the same way, so hide() is the program's way.)
  event->ignore();
}

void TfmProgress::reject() {
  // Escape is "Cancel": the window stays until the job's end hides it.
  RequestCancel();
}

}  // namespace corvana::gui

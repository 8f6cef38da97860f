/*
 * Provides the program's icons by number, in three lists, and the single program icon. Each list
 * starts as a map from number to drawing, which TDrawnStrip turns into icons once, on the first
 * call of the list's function; the drawings themselves run later, when a pixmap is wanted. Many
 * drawings are a base, taken from the desktop's icon theme where it fits, with small overlays
 * painted on it. The lists are static, so references to them stay valid until the program ends.
 */
#include "gui/imagestrips.h"

#include <QColor>
#include <QRectF>

#include <map>
#include <vector>

#include "gui/icondrawing.h"

namespace corvana::gui {

namespace {

using icons::TCanvas;
using icons::TDrawing;

class TDrawnStrip : public TImageStrip {
public:
  // Numbers without a drawing keep an empty icon, and a drawing whose number is not below Count is
  // dropped without notice, so a list's count must be raised along with its highest number.
  TDrawnStrip(int count, const std::map<int, TDrawing>& drawings) : FIcons(count) {
    for (const auto& [index, drawing] : drawings)
      if (index >= 0 && index < count) FIcons[index] = icons::MakeIcon(drawing);
  }
  int Count() const override { return int(FIcons.size()); }
  QIcon Icon(int index) const override {
    return index >= 0 && index < Count() ? FIcons[index] : QIcon();
  }

private:
  std::vector<QIcon> FIcons;
};

const QColor kPurple(0x8a, 0x4b, 0xc4);
// kBlue and kRed repeat the values in icondrawing.cpp, where they are local to that file; change
// both places to keep the colours alike.
const QColor kBlue(0x2d, 0x74, 0xd6);
const QColor kRed(0xd6, 0x3a, 0x3a);
// The marks of the column headers: a grey that reads on light and dark header buttons alike.
const QColor kHeaderInk(0x7d, 0x86, 0x93);
const QColor kClipGrey(0x4a, 0x53, 0x60);

// Bases that follow the icon theme where it has a fitting picture.
void FolderBase(TCanvas& c) { icons::ThemeOr(c, "folder", icons::Folder); }
void ClosedMail(TCanvas& c) { icons::ThemeOr(c, "mail-unread", icons::Envelope); }
void OpenMail(TCanvas& c) { icons::ThemeOr(c, "mail-read", icons::OpenEnvelope); }

// The special folders by special-folder number (0 ordinary, 1 inbox, 2 outbox, 3 sent items,
// 4 deleted items, 5 drafts).
TDrawing SpecialFolder(int special) {
  switch (special) {
    case 1:
      return [](TCanvas& c) {
        // A theme picture is complete in itself, so the drawing ends here and no overlay is added
        // to it.
        if (icons::ThemeLayer(c, "mail-folder-inbox")) return;
        FolderBase(c);
        icons::SmallEnvelope(c, QRectF(4.5, 7.5, 8, 5));
      };
    case 2:
      return [](TCanvas& c) {
        if (icons::ThemeLayer(c, "mail-folder-outbox")) return;
        icons::Tray(c);
        icons::SmallArrow(c, QPointF(8, 1.5), 3, kBlue);
      };
    case 3:
      return [](TCanvas& c) {
        if (icons::ThemeLayer(c, "mail-folder-sent")) return;
        FolderBase(c);
        icons::SmallPage(c, QRectF(8.5, 5.5, 6, 8));
      };
    case 4: return [](TCanvas& c) { icons::ThemeOr(c, "user-trash", icons::WasteBasket); };
    case 5:
      return [](TCanvas& c) {
        FolderBase(c);
        icons::Pencil(c);
      };
    default: return FolderBase;
  }
}

void PinnedFolder(TCanvas& c) {
  FolderBase(c);
  icons::Pin(c, QPointF(11, 8));
}

TDrawing WithSync(TDrawing base) {
  // Base is captured by value because the returned drawing runs after this call has ended.
  return [base](TCanvas& c) {
    base(c);
    icons::SyncArrows(c);
  };
}

// The mail state pictures: a closed or open envelope with a signature ribbon, a lock or both.
TDrawing Mail(bool open, bool ribbon, bool lock) {
  return [=](TCanvas& c) {
    if (open) OpenMail(c);
    else ClosedMail(c);
    // The drawn open envelope reaches 2 units lower than the closed one, so its marks sit 1 unit
    // lower. With both marks the ribbon moves to x 4 on the left, since at x 12.5 it would lie
    // under the lock.
    qreal y = open ? 11.5 : 10.5;
    if (ribbon && lock) {
      icons::Ribbon(c, QPointF(4, y - 0.5));
      icons::Lock(c, QPointF(12.75, y + 1));
    } else if (ribbon) {
      icons::Ribbon(c, QPointF(12.5, y - 0.5));
    } else if (lock) {
      icons::Lock(c, QPointF(12.75, y + 1));
    }
  };
}

std::map<int, TDrawing> FolderDrawings() {
  std::map<int, TDrawing> d;
  for (int special = 0; special <= 5; ++special) {
    // Plain folders take 6 to 11 and the same folders with sync arrows 24 to 29: the inbox, 1, is
    // found at 7 and at 25.
    d[6 + special] = SpecialFolder(special);
    d[24 + special] = WithSync(SpecialFolder(special));
  }
  d[15] = PinnedFolder;
  d[16] = [](TCanvas& c) { icons::Note(c, false, true, false); };
  d[19] = [](TCanvas& c) {
    icons::ThemeOr(c, "network-server", icons::Server);
    icons::SmallEnvelope(c, QRectF(7.5, 8.5, 8, 6));
  };
  d[20] = icons::Tray;
  d[21] = [](TCanvas& c) {
    icons::ThemeOr(c, "computer", icons::Computer);
    icons::SmallEnvelope(c, QRectF(3.5, 3.5, 7, 5));
    icons::SyncArrows(c);
  };
  d[22] = WithSync(PinnedFolder);
  d[33] = icons::RedLogo;
  return d;
}

std::map<int, TDrawing> MessageDrawings() {
  std::map<int, TDrawing> d;
  d[0] = [](TCanvas& c) { icons::CornerArrow(c, kPurple, true); };
  d[1] = [](TCanvas& c) { icons::CornerArrow(c, kBlue, false); };
  d[2] = [](TCanvas& c) { icons::SortMark(c, true); };
  d[3] = [](TCanvas& c) { icons::SortMark(c, false); };
  d[4] = [](TCanvas& c) { icons::Exclamation(c, kHeaderInk); };
  d[5] = [](TCanvas& c) { icons::PaperClip(c, kHeaderInk); };
  d[6] = [](TCanvas& c) { icons::DownArrow(c, kBlue); };
  d[7] = [](TCanvas& c) { icons::Exclamation(c, kRed); };
  d[8] = [](TCanvas& c) {
    icons::ThemeOr(c, "mail-attachment", [](TCanvas& c) { icons::PaperClip(c, kClipGrey); });
  };
  d[9] = ClosedMail;
  d[10] = OpenMail;
  d[11] = [](TCanvas& c) {
    ClosedMail(c);
    icons::SmallPage(c, QRectF(9.5, 6.5, 6, 8));
  };
  for (int i = 0; i < 3; ++i) {
    // The three rounds give ribbon, lock and both, in that order: 12 to 14 on a closed envelope
    // and 15 to 17 on an open one.
    bool ribbon = i != 1, lock = i != 0;
    d[12 + i] = Mail(false, ribbon, lock);
    d[15 + i] = Mail(true, ribbon, lock);
  }
  d[24] = [](TCanvas& c) { icons::Note(c, true, true, false); };
  d[25] = [](TCanvas& c) { icons::Note(c, false, true, false); };
  d[26] = [](TCanvas& c) { icons::Note(c, true, false, true); };
  d[27] = [](TCanvas& c) { icons::Note(c, false, false, true); };
  d[28] = [](TCanvas& c) {
    icons::Note(c, false, false, true);
    icons::RedCross(c);
  };
  d[30] = [](TCanvas& c) {
    ClosedMail(c);
    icons::SmallArrow(c, QPointF(15.5, 12.5), 0, kBlue);
  };
  d[31] = [](TCanvas& c) {
    OpenMail(c);
    icons::RedCross(c);
  };
  d[32] = [](TCanvas& c) {
    OpenMail(c);
    icons::Speaker(c);
  };
  d[33] = [](TCanvas& c) { icons::Flag(c, false); };
  d[34] = [](TCanvas& c) { icons::Flag(c, true); };
  d[35] = [](TCanvas& c) { icons::DownArrow(c, kHeaderInk); };
  d[36] = [](TCanvas& c) { icons::DownArrow(c, kBlue); };
  d[37] = [](TCanvas& c) { icons::Glasses(c, kHeaderInk); };
  d[38] = [](TCanvas& c) { icons::Glasses(c, kBlue); };
  d[39] = icons::NoEntry;
  return d;
}

std::map<int, TDrawing> NavDrawings() {
  // Only 4 and 5 have a picture; the other numbers of this list of 14 give empty icons.
  std::map<int, TDrawing> d;
  d[4] = [](TCanvas& c) { icons::ExpanderBox(c, true); };
  d[5] = [](TCanvas& c) { icons::ExpanderBox(c, false); };
  return d;
}

}  // namespace

const TImageStrip& FolderIcons() {
  static const TDrawnStrip strip(34, FolderDrawings());
  return strip;
}

const TImageStrip& MessageIcons() {
  // The highest number drawn is 39; 40 and 41, like 18 to 23 and 29, give empty icons.
  static const TDrawnStrip strip(42, MessageDrawings());
  return strip;
}

const TImageStrip& NavImages() {
  static const TDrawnStrip strip(14, NavDrawings());
  return strip;
}

QIcon ProgramIcon() {
  // Copies of a QIcon share one engine, so callers of this function also share its cached pixmaps.
  static const QIcon icon = icons::MakeIcon(icons::ProgramBox);
  return icon;
}

}  // namespace corvana::gui

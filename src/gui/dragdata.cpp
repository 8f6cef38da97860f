/*
 * Hands a drop target the addresses of the dragged messages' files as text/uri-list, writing the
 * files through the shared writer on the first request and reusing their paths on later ones.
 */
#include "gui/dragdata.h"

#include <QUrl>

namespace corvana::gui {

TDragMimeData::TDragMimeData(std::shared_ptr<TDragWriter> writer, IJobSink& sink,
                             std::function<void(const std::string&)> onError)
    : FWriter(std::move(writer)), FSink(sink), FOnError(std::move(onError)) {}

// FSink is bound to *FOwnSink, which works because FOwnSink is declared, and so initialised,
// before it; ownSink must not be null.
TDragMimeData::TDragMimeData(std::shared_ptr<TDragWriter> writer, std::unique_ptr<IJobSink> ownSink,
                             std::function<void(const std::string&)> onError)
    : FWriter(std::move(writer)),
      FOwnSink(std::move(ownSink)),
      FSink(*FOwnSink),
      FOnError(std::move(onError)) {}

TDragMimeData::~TDragMimeData() = default;

QStringList TDragMimeData::formats() const { return {QStringLiteral("text/uri-list")}; }

bool TDragMimeData::hasFormat(const QString& mimeType) const {
  return mimeType == QLatin1String("text/uri-list");
}

QVariant TDragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  (void)type;
  // After a failed write FFailed stays set, so later requests get an empty value without a second
  // attempt or report.
  if (mimeType != QLatin1String("text/uri-list") || FFailed) return {};
  ++FRequests;
  if (!FWriter->Written()) {
    try {
      FWriter->WriteAll(FSink);
      emit Written();
    } catch (const std::exception& e) {
      // The files written before stay; the drop gets nothing.
      FFailed = true;
      if (FOnError) FOnError(e.what());
      return {};
    }
  }
  QList<QVariant> urls;
  for (const std::string& path : FWriter->Paths())
    urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  return urls;
}

}  // namespace corvana::gui

#pragma once
// The data of a drag of messages out of the grid: the ".eml" files of the dragged messages,
// offered as a list of file addresses and written only when the drop target asks for them (on
// the UI thread, inside the drag loop), once however often it asks. A drag that ends without a
// drop, or with Escape, writes nothing.
//
//   auto* data = new TDragMimeData(std::make_unique<TDragWriter>(items), sink);
//   QDrag drag(grid);
//   drag.setMimeData(data);
//   drag.exec(Qt::CopyAction);
#include <QMimeData>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "platform/job.h"
#include "shell/dragout.h"

namespace corvana::gui {

class TDragMimeData : public QMimeData {
  Q_OBJECT

public:
  // sink: the progress of the writing; onError: a message that could not be written.
  TDragMimeData(std::unique_ptr<corvana::TDragWriter> writer, corvana::IJobSink& sink,
                std::function<void(const std::string&)> onError = {});
  ~TDragMimeData() override;

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;
  const corvana::TDragWriter& Writer() const { return *FWriter; }
  // How many times the files were asked for.
  int Requests() const { return FRequests; }

protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
  std::unique_ptr<corvana::TDragWriter> FWriter;
  corvana::IJobSink& FSink;
  std::function<void(const std::string&)> FOnError;
  mutable int FRequests = 0;
  mutable bool FFailed = false;
};

}  // namespace corvana::gui

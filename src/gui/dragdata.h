#pragma once
// The data of a drag of messages out of the grid: the ".eml" files of the dragged messages,
// offered as a list of file addresses and written only when the drop target asks for them (on
// the UI thread, inside the drag loop), once however often it asks. A drag that ends without a
// drop, or with Escape, writes nothing.
//
//   auto writer = std::make_shared<TDragWriter>(items);
//   auto* data = new TDragMimeData(writer, std::move(sink));
//   auto* drag = new QDrag(grid);  // Qt deletes it: the target may read after exec()
//   drag->setMimeData(data);
//   if (drag->exec(Qt::CopyAction) == Qt::IgnoreAction) writer->RemoveWritten();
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
  TDragMimeData(std::shared_ptr<corvana::TDragWriter> writer, corvana::IJobSink& sink,
                std::function<void(const std::string&)> onError = {});
  // The same with a sink of its own: on X11 the target reads the data after QDrag::exec() has
  // returned, so everything the data uses lives as long as the data.
  TDragMimeData(std::shared_ptr<corvana::TDragWriter> writer,
                std::unique_ptr<corvana::IJobSink> ownSink,
                std::function<void(const std::string&)> onError = {});
  ~TDragMimeData() override;

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;
  const corvana::TDragWriter& Writer() const { return *FWriter; }
  corvana::TDragWriter& Writer() { return *FWriter; }
  // How many times the files were asked for.
  int Requests() const { return FRequests; }

signals:
  // The files were written for the drop target (once).
  void Written() const;

protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
  std::shared_ptr<corvana::TDragWriter> FWriter;
  std::unique_ptr<corvana::IJobSink> FOwnSink;
  corvana::IJobSink& FSink;
  std::function<void(const std::string&)> FOnError;
  mutable int FRequests = 0;
  mutable bool FFailed = false;
};

}  // namespace corvana::gui

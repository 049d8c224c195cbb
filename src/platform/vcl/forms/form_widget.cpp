#include "platform/vcl/forms/form_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShortcutEvent>
#include <QShowEvent>

#include "platform/vcl/forms/TForm.h"

namespace vcl {

FormWidget::FormWidget(TForm* form) : QWidget(nullptr), form_(form) {
  installEventFilter(this);
}

void FormWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system (a restore from the task bar) and are
  // no OnShow; Qt sends the others before the window is mapped.
  if (form_ != nullptr && !event->spontaneous()) {
    form_->DoShow();
  }
}

void FormWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  if (form_ != nullptr) {
    form_->DoClose();
  }
}

void FormWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (form_ != nullptr) {
    form_->DoResize(event->size().width(), event->size().height());
  }
}

bool FormWidget::eventFilter(QObject* watched, QEvent* event) {
  if (form_ != nullptr && event->type() == QEvent::KeyPress) {
    return form_->DialogKey(watched, static_cast<QKeyEvent*>(event));
  }
  if (form_ != nullptr &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
       event->type() == QEvent::DragLeave || event->type() == QEvent::Drop) &&
      form_->FileDrag(event)) {
    return true;
  }
  if (form_ != nullptr && event->type() == QEvent::Shortcut &&
      form_->AccessKey(watched, static_cast<QShortcutEvent*>(event))) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vcl

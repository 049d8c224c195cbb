#include "platform/vcl/clipboard/TClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/vcl/controls/ansi_text.h"

namespace vcl {

void TClipboard::Open() {
  ++open_count_;
}

void TClipboard::Close() {
  if (open_count_ > 0) {
    --open_count_;
  }
}

void TClipboard::Clear() {
  Open();
  QGuiApplication::clipboard()->clear();
  Close();
}

void TClipboard::SetTextBuf(const char* ansi_text) {
  Open();
  // The new data replaces the whole clipboard, so emptying needs no step of its own. On X11
  // one would hurt: giving the selection up lets a clipboard manager take it back at once, and
  // our placing, stamped with the time of the key press, then loses to the manager's newer one.
  auto* data = new QMimeData;
  data->setText(QStringFromAnsi(ansi_text != nullptr ? ansi_text : ""));
  // The clipboard takes the data over.
  QGuiApplication::clipboard()->setMimeData(data);
  Close();
}

std::string TClipboard::AsText() const {
  return AnsiFromQString(QGuiApplication::clipboard()->text());
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

}  // namespace vcl

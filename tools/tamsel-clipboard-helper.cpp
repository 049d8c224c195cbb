// tamsel-clipboard-helper: keeps a text on the X11 clipboard after the program that copied it
// has ended. It reads the text (UTF-8) from its standard input to the end, takes the CLIPBOARD
// selection and serves it until another client takes the clipboard or the X server goes away.
// The window starts it detached when it ends while owning the clipboard and no clipboard
// manager runs. Exit status: 0 after serving, 1 when it could not take the clipboard, 2 when
// the text could not be read.
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Far beyond any report of three edit fields; a reply must fit in one request, and a text past
// this is refused whole rather than served cut.
constexpr std::size_t kMaxText = 1 << 20;

bool ReadAll(int fd, std::string& text) {
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      return true;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (text.size() + static_cast<std::size_t>(got) > kMaxText) {
      return false;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

// STRING is ISO 8859-1: code points past U+00FF, and broken sequences, become '?'.
std::string Latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    bool whole = length != 0 && length <= utf8.size() - i;
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!whole) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (length == 1) {
      out.push_back(static_cast<char>(lead));
    } else if (length == 2 && lead <= 0xC3) {
      const auto trail = static_cast<unsigned char>(utf8[i + 1]);
      out.push_back(static_cast<char>(((lead & 0x03) << 6) | (trail & 0x3F)));
    } else {
      out.push_back('?');
    }
    i += length;
  }
  return out;
}

class ClipboardServer {
 public:
  ClipboardServer(xcb_connection_t* connection, xcb_screen_t* screen, std::string utf8)
      : connection_(connection), utf8_(std::move(utf8)), latin1_(Latin1FromUtf8(utf8_)) {
    clipboard_ = Atom("CLIPBOARD");
    targets_ = Atom("TARGETS");
    timestamp_ = Atom("TIMESTAMP");
    utf8_string_ = Atom("UTF8_STRING");
    text_plain_utf8_ = Atom("text/plain;charset=utf-8");
    stamp_property_ = Atom("_TAMSEL_CLIPBOARD_STAMP");
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
  }

  // Each reply goes out in one ChangeProperty request; the text must fit in one.
  bool TextFits() const {
    const std::size_t max_bytes =
        static_cast<std::size_t>(xcb_get_maximum_request_length(connection_)) * 4;
    return max_bytes > 64 && utf8_.size() <= max_bytes - 64;
  }

  // A selection is taken with a real server time (never CurrentTime), so that requests and a
  // later owner can be ordered against it: an empty append to our own window reports one.
  bool TakeClipboard() {
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, stamp_property_,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      const bool stamped = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<xcb_property_notify_event_t*>(event)->window == window_;
      if (stamped) {
        owned_since_ = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      }
      std::free(event);
      if (stamped) {
        break;
      }
    }
    if (owned_since_ == XCB_CURRENT_TIME) {
      return false;
    }
    xcb_set_selection_owner(connection_, window_, clipboard_, owned_since_);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
    const bool ours = reply != nullptr && reply->owner == window_;
    std::free(reply);
    return ours;
  }

  // Until another client owns the clipboard, or the connection breaks.
  void Serve() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      const uint8_t type = event->response_type & 0x7F;
      bool done = false;
      if (type == XCB_SELECTION_REQUEST) {
        Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      } else if (type == XCB_SELECTION_CLEAR) {
        done = reinterpret_cast<xcb_selection_clear_event_t*>(event)->selection == clipboard_;
      }
      // Errors (type 0) come from requestors that vanished before their reply; they end
      // nothing.
      std::free(event);
      if (done) {
        return;
      }
    }
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  void Put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, uint8_t format,
           std::size_t units, const void* data) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                        static_cast<uint32_t>(units), data);
  }

  bool Convert(xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property) {
    if (target == targets_) {
      const std::array<xcb_atom_t, 5> offered = {targets_, timestamp_, utf8_string_,
                                                 text_plain_utf8_, XCB_ATOM_STRING};
      Put(requestor, property, XCB_ATOM_ATOM, 32, offered.size(), offered.data());
    } else if (target == timestamp_) {
      Put(requestor, property, XCB_ATOM_INTEGER, 32, 1, &owned_since_);
    } else if (target == utf8_string_ || target == text_plain_utf8_) {
      Put(requestor, property, target, 8, utf8_.size(), utf8_.data());
    } else if (target == XCB_ATOM_STRING) {
      Put(requestor, property, XCB_ATOM_STRING, 8, latin1_.size(), latin1_.data());
    } else {
      return false;
    }
    return true;
  }

  void Answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_NONE;
    // A request from before we took the clipboard was meant for an earlier owner. Server times
    // wrap after 49 days, so they are compared by difference.
    const bool current =
        request.time == XCB_CURRENT_TIME || static_cast<int32_t>(request.time - owned_since_) >= 0;
    if (request.selection == clipboard_ && request.owner == window_ && current) {
      // Clients older than the conventions name no property: the target stands for it.
      const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
      if (Convert(request.target, request.requestor, property)) {
        notify.property = property;
      }
    }
    // SendEvent always carries 32 bytes; the notify structure is shorter.
    std::array<char, 32> wire{};
    static_assert(sizeof(notify) <= wire.size());
    std::memcpy(wire.data(), &notify, sizeof(notify));
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  std::string utf8_;
  std::string latin1_;
  xcb_window_t window_ = XCB_NONE;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  xcb_atom_t clipboard_ = XCB_NONE;
  xcb_atom_t targets_ = XCB_NONE;
  xcb_atom_t timestamp_ = XCB_NONE;
  xcb_atom_t utf8_string_ = XCB_NONE;
  xcb_atom_t text_plain_utf8_ = XCB_NONE;
  xcb_atom_t stamp_property_ = XCB_NONE;
};

xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == number) {
      return it.data;
    }
  }
  return nullptr;
}

}  // namespace

int main() {
  std::string text;
  if (!ReadAll(STDIN_FILENO, text)) {
    std::fprintf(stderr, "tamsel-clipboard-helper: cannot read the text (at most %zu bytes)\n",
                 kMaxText);
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "tamsel-clipboard-helper: cannot connect to the X display\n");
    xcb_disconnect(connection);
    return 1;
  }
  xcb_screen_t* screen = ScreenOf(connection, screen_number);
  if (screen == nullptr) {
    xcb_disconnect(connection);
    return 1;
  }
  ClipboardServer server(connection, screen, std::move(text));
  if (!server.TextFits() || !server.TakeClipboard()) {
    std::fprintf(stderr, "tamsel-clipboard-helper: cannot take the clipboard\n");
    xcb_disconnect(connection);
    return 1;
  }
  server.Serve();
  xcb_disconnect(connection);
  return 0;
}

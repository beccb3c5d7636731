#include "FrameExtents.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef TARVIL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace tarvil::ui {

#ifdef TARVIL_HAVE_XCB

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
      nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Atoms live as long as the X server; the program talks to one.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  static std::map<std::string, xcb_atom_t> atoms;
  auto [it, added] = atoms.try_emplace(name, XCB_ATOM_NONE);
  if (added || it->second == XCB_ATOM_NONE) it->second = InternAtom(connection, name);
  return it->second;
}

// The 32-bit values of a property of type CARDINAL or ATOM.
std::vector<uint32_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                               xcb_atom_t type, uint32_t count) {
  std::vector<uint32_t> values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, count), nullptr);
  if (reply == nullptr) return values;
  if (reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

xcb_window_t Root(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  return xcb_setup_roots_iterator(setup).data->root;
}

// The frame of window in the window's own units. The property counts the X
// server's pixels, while Qt places windows in pixels scaled by the device
// pixel ratio (QT_SCALE_FACTOR and the screen's scaling).
std::optional<QMargins> ReadExtents(xcb_connection_t* connection, QWindow& window) {
  const std::vector<uint32_t> v =
      Property(connection, static_cast<xcb_window_t>(window.winId()),
               Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
  if (v.size() != 4) return std::nullopt;
  const qreal ratio = window.devicePixelRatio() > 0 ? window.devicePixelRatio() : 1.0;
  const auto scaled = [ratio](uint32_t value) { return qRound(static_cast<qreal>(value) / ratio); };
  // The property lists left, right, top, bottom.
  return QMargins(scaled(v[0]), scaled(v[2]), scaled(v[1]), scaled(v[3]));
}

}  // namespace

std::optional<QMargins> FrameExtents(QWindow& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  return ReadExtents(connection, window);
}

std::optional<QMargins> RequestFrameExtents(QWindow& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  const xcb_window_t root = Root(connection);
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const std::vector<uint32_t> supported =
      Property(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
  if (request == XCB_ATOM_NONE ||
      std::find(supported.begin(), supported.end(), request) == supported.end()) {
    return std::nullopt;
  }
  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  // The window manager sets the property in answer, usually within a few
  // milliseconds; give it a fifth of a second at most.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (std::optional<QMargins> extents = ReadExtents(connection, window)) return extents;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

#else

std::optional<QMargins> FrameExtents(QWindow&) {
  return std::nullopt;
}

std::optional<QMargins> RequestFrameExtents(QWindow&) {
  return std::nullopt;
}

#endif

}  // namespace tarvil::ui

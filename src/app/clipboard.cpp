#include "app/clipboard.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "runtime/runtime.hpp"

namespace app {

namespace {

const char* const kUnsupported = "The selected clipboard is not supported with the current system configuration.";
const char* const kUnavailable =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
const char* const kUnconvertible =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";

using Taken = std::expected<std::string, std::string>;  // the encoded picture as the owner sent it

// One read in flight on the main loop; it answers exactly once.
struct Request {
  std::shared_ptr<runtime::Oneshot<Taken>> reply;
};

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  std::unique_ptr<Request> request(static_cast<Request*>(user));
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  const guchar* bytes = data ? gtk_selection_data_get_data(data) : nullptr;
  if (length <= 0 || !bytes) return request->reply->send(std::unexpected(std::string(kUnavailable)));
  request->reply->send(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

// Only a format the owner offers is asked for, PNG first: asking for one it does not offer
// could reach a new owner that took the clipboard meanwhile (a screenshot tool that has just
// finished), and the picture would come back in a lossy format.
void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer user) {
  std::unique_ptr<Request> request(static_cast<Request*>(user));
  GdkAtom wanted = GDK_NONE;
  for (const char* name : {"image/png", "image/jpeg", "image/gif", "image/bmp"}) {
    const GdkAtom atom = gdk_atom_intern_static_string(name);
    for (gint i = 0; i < count && wanted == GDK_NONE; ++i) {
      if (targets[i] == atom) wanted = atom;
    }
    if (wanted != GDK_NONE) break;
  }
  if (wanted == GDK_NONE) return request->reply->send(std::unexpected(std::string(kUnavailable)));
  gtk_clipboard_request_contents(clipboard, wanted, on_contents, request.release());
}

// On the main thread: starts the transfer; the callbacks answer when the owner has sent it.
void request_picture(std::shared_ptr<runtime::Oneshot<Taken>> reply) {
  GdkDisplay* display = gdk_display_get_default();
  GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  if (!clipboard) return reply->send(std::unexpected(std::string(kUnsupported)));
  gtk_clipboard_request_targets(clipboard, on_targets, new Request{std::move(reply)});
}

// The picture's pixels as 8-bit RGBA rows, decoded by gdk-pixbuf as GTK's own image reading does.
std::expected<ClipboardImage, std::string> decode(const std::string& encoded) {
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new(), g_object_unref);
  const bool loaded =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(encoded.data()), encoded.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = loaded && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) return std::unexpected(std::string(kUnavailable));
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return std::unexpected(std::string(kUnconvertible));
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  ClipboardImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<size_t>(y) * stride;
    unsigned char* out = image.rgba.data() + static_cast<size_t>(y) * width * 4;
    if (alpha && channels == 4) {
      std::memcpy(out, row, static_cast<size_t>(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const guchar* px = row + static_cast<size_t>(x) * channels;
      out[4 * x] = px[0];
      out[4 * x + 1] = px[1];
      out[4 * x + 2] = px[2];
      out[4 * x + 3] = alpha ? px[3] : 255;
    }
  }
  return image;
}

}  // namespace

std::expected<ClipboardImage, std::string> read_clipboard_from_task() {
  auto reply = std::make_shared<runtime::Oneshot<Taken>>();
  runtime::post_main([reply] {
    try {
      request_picture(reply);
    } catch (const std::exception& e) {
      reply->send(std::unexpected("Unknown error while interacting with the clipboard: " + std::string(e.what())));
    }
  });
  auto encoded = reply->receive();
  if (!encoded) return std::unexpected(encoded.error());
  return decode(*encoded);
}

}  // namespace app

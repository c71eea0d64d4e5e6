#include "app/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "runtime/runtime.hpp"

namespace app {

std::expected<ClipboardImage, std::string> read_clipboard_on_main() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    return std::unexpected(std::string("The selected clipboard is not supported with the current system configuration."));
  }
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) {
    return std::unexpected(std::string("The selected clipboard is not supported with the current system configuration."));
  }
  // Only a format the owner offers is asked for, PNG first. gtk_clipboard_wait_for_image asks for
  // PNG, then on failure for JPEG, GIF and BMP: had the clipboard no owner when PNG was asked for,
  // and an owner took it meanwhile (a screenshot tool that has just finished), the picture came
  // back as a lossy JPEG copy.
  GdkPixbuf* pixbuf = nullptr;
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) {
    const GdkAtom png = gdk_atom_intern_static_string("image/png");
    bool offers_png = false;
    for (gint i = 0; i < count; ++i) offers_png = offers_png || targets[i] == png;
    if (offers_png) {
      if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, png)) {
        pixbuf = gtk_selection_data_get_pixbuf(data);
        gtk_selection_data_free(data);
      }
    } else if (gtk_targets_include_image(targets, count, FALSE)) {
      pixbuf = gtk_clipboard_wait_for_image(clipboard);
    }
    g_free(targets);
  }
  if (!pixbuf) {
    return std::unexpected(
        std::string("The clipboard contents were not available in the requested format or the clipboard is empty."));
  }
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> owner(pixbuf, g_object_unref);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return std::unexpected(std::string(
        "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
        "appropriate format."));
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

std::expected<ClipboardImage, std::string> read_clipboard_from_task() {
  auto reply = std::make_shared<runtime::Oneshot<std::expected<ClipboardImage, std::string>>>();
  runtime::post_main([reply] {
    try {
      reply->send(read_clipboard_on_main());
    } catch (const std::exception& e) {
      reply->send(std::unexpected("Unknown error while interacting with the clipboard: " + std::string(e.what())));
    }
  });
  return reply->receive();
}

}  // namespace app

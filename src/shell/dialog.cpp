// Native file dialogs (the desktop portal's or GTK's own), modal on the main window.
#include <gtk/gtk.h>

#include <filesystem>

#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell {

namespace {

// "*.png" matched without regard to case: "*.[pP][nN][gG]".
std::string case_free_pattern(const std::string& extension) {
  // The patterns are case-sensitive globs, so each ASCII letter becomes a set of both cases while
  // digits stay as they are: "mp4" gives "*.[mM][pP]4".
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a glob character stands for itself instead of acting as a wildcard.
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Adds one chooser filter per usable entry. An entry without a list of extensions is skipped, and
// the call goes on with the others.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    std::vector<std::string> extensions;
    for (const auto& e : f["extensions"])
      if (e.is_string() && !e.get<std::string>().empty()) extensions.push_back(e.get<std::string>());
    // A filter without extensions would hide every file.
    if (extensions.empty()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    for (const auto& e : extensions) {
      // A lone star must bypass case_free_pattern, which would turn it into "*.[*]" and match only
      // names ending in ".*".
      if (e == "*") gtk_file_filter_add_pattern(filter, "*");
      else gtk_file_filter_add_pattern(filter, case_free_pattern(e).c_str());
    }
    // The chooser takes over the filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Turns defaultPath into a starting folder and, where it fits, a file name or selection. An
// existing folder wins in both modes. When opening, a path whose parent is missing too changes
// nothing.
void set_default_path(GtkFileChooser* chooser, const Json& options, bool saving) {
  if (!options.contains("defaultPath") || !options["defaultPath"].is_string()) return;
  std::filesystem::path path = options["defaultPath"].get<std::string>();
  if (path.empty()) return;
  // With an error_code these checks return false on failure instead of throwing, so a path that
  // cannot be examined counts as missing.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (saving) {
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    // The file to save need not exist yet, so folder and name are set separately: "/tmp/a.txt"
    // starts in /tmp with "a.txt" filled in. The name is offered even when its folder is missing.
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (std::filesystem::exists(path, ec)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
}

// Carried from handle to on_response, which deletes it. The copy of the call keeps it unanswered
// but alive while the dialog is up.
struct Pending {
  Invoke call;
  bool multiple;
};

// Runs from the main loop after handle has returned. Anything but accepting answers null rather
// than an error; a multiple choice answers an array, even for one file, and a single choice a
// string.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->call.resolve(nullptr);
  } else if (pending->multiple) {
    Json list = Json::array();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f; f = f->next) {
      // File names are raw bytes while JSON text must be UTF-8, hence the conversion. The Json
      // copies the string, so it can be freed at once.
      gchar* utf8 = g_filename_display_name(static_cast<const char*>(f->data));
      list.push_back(utf8);
      g_free(utf8);
    }
    g_slist_free_full(files, g_free);
    pending->call.resolve(std::move(list));
  } else {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    // A choice that has no local file name is answered like a cancel.
    if (!file) {
      pending->call.resolve(nullptr);
    } else {
      gchar* utf8 = g_filename_display_name(file);
      pending->call.resolve(std::string(utf8));
      g_free(utf8);
      g_free(file);
    }
  }
  // The call is answered by now, so dropping this copy cannot set off the rejection of unanswered
  // calls in Invoke's State.
  delete pending;
  // Gives up the reference handle got from gtk_file_chooser_native_new, which kept the dialog
  // alive until the response.
  g_object_unref(dialog);
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  // Builds and shows the dialog, then returns without an answer, since showing does not block;
  // on_response answers later.
  void handle(const std::string& command, const Invoke& call) override {
    if (command != "open" && command != "save") return call.reject("Command plugin:dialog|" + command + " not found");
    const Json& args = call.payload().json();
    Json options = args.contains("options") && args["options"].is_object() ? args["options"] : Json::object();
    bool saving = command == "save";
    // A save ignores both the directory and the multiple option.
    bool directory = !saving && options.value("directory", false);
    bool multiple = !saving && options.value("multiple", false);
    std::string title = options.contains("title") && options["title"].is_string()
                            ? options["title"].get<std::string>()
                            : std::string(saving ? "Save File" : (directory ? "Open Folder" : "Open File"));
    GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), detail::main_gtk_window(), action,
                                                               saving ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!directory) add_filters(chooser, options);
    set_default_path(chooser, options, saving);
    auto* pending = new Pending{call, multiple};
    // Connected before the dialog is shown, so that no response is missed.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell

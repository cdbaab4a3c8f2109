// Native dialogs: file and folder choosers, message and yes/no boxes. A box the page gives no
// title is titled with the program's name; the buttons the page names none for carry GTK's
// own labels in the desktop's language.
#include <gtk/gtk.h>

#include "host/gtk_labels.hpp"
#include "host/ipc/args.hpp"
#include "host/ipc/gtk/plugins.hpp"

namespace velmora::host {

namespace {

using json = nlohmann::json;

// Empty when GLib has no application name to give.
const char* program_name() {
  const char* name = g_get_application_name();
  return name ? name : "";
}

// Allocated per dialog and holding the responder until the response signal; the handler deletes
// it.
struct Pending {
  Responder respond;
  bool multiple = false;
};

// Single mode yields a path or null when nothing was chosen; multiple mode yields an array, empty
// when nothing was chosen. Each returned string and the list are freed after copying into the
// JSON.
json chooser_result(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    json out = file ? json(file) : json(nullptr);
    g_free(file);
    return out;
  }
  json out = json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    out.push_back(static_cast<const char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return out;
}

// Any response other than accept, such as cancel or closing, answers null. The handler answers
// once, frees the pending record and drops the reference from gtk_file_chooser_native_new, which
// kept the dialog alive until now.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT)
    result = chooser_result(GTK_FILE_CHOOSER(dialog), pending->multiple);
  pending->respond(std::move(result));
  delete pending;
  g_object_unref(dialog);
}

// An existing folder opens there in every mode. When saving to a file path, the folder is set only
// if it exists and the name always: "/home/u/notes/a.txt" with no notes folder leaves the folder
// as is and proposes "a.txt". When opening, the file itself is selected.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (saving) {
    gchar* dir = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(dir);
    g_free(base);
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void show_chooser(Router::Call& c, GtkWindow* parent, bool saving) {
  const auto options = args::options(c.args, c.command);
  // Saving ignores the directory and multiple options.
  const bool directory = !saving && args::opt_bool(options, "directory", c.command, false);
  const bool multiple = !saving && args::opt_bool(options, "multiple", c.command, false);
  const auto title = args::opt_string(options, "title", c.command).value_or(program_name());
  const auto action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = gtk_label(saving ? "_Save" : directory ? "_Select" : "_Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept, gtk_label("_Cancel"));
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // An empty defaultPath is ignored like a missing one.
  if (auto def = args::opt_string(options, "defaultPath", c.command); def && !def->empty()) {
    apply_default_path(chooser, *def, saving);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Showing returns at once; the call is answered later, from the response handler.
  auto* pending = new Pending{c.respond, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// question decides the reply: a boolean for a confirm box, null for a message box.
struct BoxPending {
  Responder respond;
  bool question = false;
};

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<BoxPending*>(data);
  // Only the Yes button gives true; No or closing the box gives false.
  pending->respond(pending->question ? json(response == GTK_RESPONSE_YES) : json(nullptr));
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Any other kind, or none, shows an information box.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void show_box(Router::Call& c, GtkWindow* parent, bool question) {
  // The box's label ends at a NUL: it is shown as "\0", with the rest of the text.
  const auto message = visible_nul(args::string(c.args, "message", c.command));
  const auto title = args::opt_string(c.args, "title", c.command).value_or(program_name());
  const auto kind = args::opt_string(c.args, "kind", c.command);
  // The message goes through "%s" so that percent signs in it are shown, not read as format
  // directives; GTK_BUTTONS_NONE leaves room for the labelled buttons added below.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : message_type(kind), GTK_BUTTONS_NONE, "%s",
      message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (question) {
    const auto no = args::opt_string(c.args, "cancelLabel", c.command).value_or(gtk_label("_No"));
    const auto yes = args::opt_string(c.args, "okLabel", c.command).value_or(gtk_label("_Yes"));
    gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_YES);
    // Yes is the default response, so Enter confirms.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    const auto ok = args::opt_string(c.args, "okLabel", c.command).value_or(gtk_label("_OK"));
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  auto* pending = new BoxPending{c.respond, question};
  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), pending);
  gtk_widget_show_all(dialog);
}

}  // namespace

// parent is called on each invocation, not at registration, so every dialog is attached to the
// window current at that time.
void register_dialog_plugin(Router& router, WindowGetter parent) {
  using W = Router::Where;
  router.add(
      "plugin:dialog|open", [parent](Router::Call& c) { show_chooser(c, parent(), false); },
      W::caller_thread);
  router.add(
      "plugin:dialog|save", [parent](Router::Call& c) { show_chooser(c, parent(), true); },
      W::caller_thread);
  router.add(
      "plugin:dialog|message", [parent](Router::Call& c) { show_box(c, parent(), false); },
      W::caller_thread);
  router.add(
      "plugin:dialog|confirm", [parent](Router::Call& c) { show_box(c, parent(), true); },
      W::caller_thread);
}

}  // namespace velmora::host

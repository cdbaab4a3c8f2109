#include "host/script_dialogs.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/gtk_labels.hpp"

namespace velmora::host {
namespace {

constexpr const char* kDataKey = "velmora-script-dialog-title";
// WebKit's own words for the leave-page question, in WebKit's translations.
constexpr const char* kWebKitDomain = "WebKitGTK-4.1";

struct OpenDialog {
  WebKitScriptDialog* dialog;  // owned reference
  GtkWidget* entry = nullptr;  // the prompt's text field
};

void on_response(GtkDialog* box, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->dialog, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the page's prompt() answers null.
      if (ok)
        webkit_script_dialog_prompt_set_text(open->dialog,
                                             gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default:
      break;
  }
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also when the window goes first and takes the box with it: the page waits for the answer.
void on_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  delete open;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto* title = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kDataKey));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const char* message = leaving
                            ? g_dgettext(kWebKitDomain, "Are you sure you want to leave this page?")
                            : webkit_script_dialog_get_message(dialog);

  GtkWidget* box = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), title ? title->c_str() : "");
  if (leaving) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                             webkit_script_dialog_get_message(dialog));
  }

  auto* open = new OpenDialog{webkit_script_dialog_ref(dialog)};
  if (type == WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(box), gtk_label("_OK"), GTK_RESPONSE_OK);
  } else if (leaving) {
    gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext(kWebKitDomain, "Stay on Page"),
                          GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), g_dgettext(kWebKitDomain, "Leave Page"),
                          GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(box), gtk_label("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), gtk_label("_OK"), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(open->entry), text ? text : "");
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))),
                      open->entry);
  }
  g_signal_connect(box, "response", G_CALLBACK(on_response), open);
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), open);
  gtk_widget_show_all(box);
  if (open->entry) gtk_widget_grab_focus(open->entry);
  return TRUE;
}

}  // namespace

void attach_script_dialogs(WebKitWebView* view, std::string title) {
  g_object_set_data_full(G_OBJECT(view), kDataKey, new std::string(std::move(title)),
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace velmora::host

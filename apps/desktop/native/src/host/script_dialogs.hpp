// The page's own alert, confirm and prompt boxes (and the leave-page question), shown by the
// host under the program's name. The web view would title them after the page's internal
// address.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

// Shows the view's script dialogs as boxes titled `title`, with the answers the page expects:
// confirm gives true for OK, prompt gives the entered text for OK and null otherwise.
void attach_script_dialogs(WebKitWebView* view, std::string title);

}  // namespace velmora::host

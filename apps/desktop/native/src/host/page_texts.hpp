// Texts that the page hands to the web view for the host to show: the messages of alert,
// confirm and prompt, and the title and body of a notification.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

// The web view passes these texts on as C strings, which end at the first NUL: the page's
// functions are wrapped, in every frame, so that a NUL arrives as the two characters "\0" (as
// the host's refusals show it) and the rest of the text is still shown. Call before the first
// load, after the bridge's scripts.
void keep_page_nuls_visible(WebKitWebView* view);

}  // namespace velmora::host

// Button labels of the host's dialogs in GTK's own words ("_Yes", "_Cancel", "_Open"...),
// translated as GTK translates its own dialogs: they follow the desktop's language, as GTK's
// file chooser around them does.
#pragma once

#include <glib.h>

namespace velmora::host {

inline const char* gtk_label(const char* msgid) { return g_dgettext("gtk30", msgid); }

}  // namespace velmora::host

// A plain native message, for when the interface itself cannot speak: the
// text as plain text (never markup), wrapped, selectable so it can be copied.
// The start-up failure window and the window whose page stopped for good show
// their texts through it.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace mt::shell {

GtkWidget* plain_message_label(const std::string& text);

}  // namespace mt::shell

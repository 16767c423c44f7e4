/*
 * Builds an unparented GTK label with a 24-pixel margin on every side; the caller gets a floating
 * reference, which the container it is put into takes over.
 */
#include "shell/plain_message.hpp"

namespace mt::shell {

GtkWidget* plain_message_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());  // plain text: no markup is parsed
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_widget_set_margin_top(label, 24);
  gtk_widget_set_margin_bottom(label, 24);
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  return label;
}

}  // namespace mt::shell

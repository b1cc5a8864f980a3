/* A drag source for the display tests: a small window at the top left of the
 * screen whose button, dragged elsewhere, delivers its arguments as file URIs
 * (text/uri-list), as a file manager would. */
#include <gtk/gtk.h>

static char **Uris;

static void OnDragDataGet(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info,
                          guint time, gpointer user) {
  (void)widget, (void)context, (void)info, (void)time, (void)user;
  gtk_selection_data_set_uris(data, Uris);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  Uris = g_new0(char *, (gsize)argc);
  for (int i = 1; i < argc; i++)
    Uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 60);
  GtkWidget *button = gtk_button_new_with_label("drag me");
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(button);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(OnDragDataGet), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), button);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(Uris);
  return 0;
}

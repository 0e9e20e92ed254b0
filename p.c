/*
 * Loads an image named on the command line and prints its size and alpha.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
int main(int c, char**v){ GError*e=NULL; GdkPixbuf*p=gdk_pixbuf_new_from_file(v[1],&e); if(!p){printf("fail %s\n", e->message);return 1;} printf("%dx%d alpha=%d\n", gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p), gdk_pixbuf_get_has_alpha(p)); return 0;}

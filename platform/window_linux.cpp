/*
 * Creates and drives GTK windows that each host a WebKit web view. window_create builds a Win
 * record, gives its pointer to the signal handlers and enters it in WINS and LIVE; on_destroy
 * takes it out of both and deletes it. The calls that act on an existing window check LIVE, then
 * post to the loop, where the record is looked up again by id because the window may have gone
 * meanwhile. gtk::init_web must have run first, since window_create answers 0 without the shared
 * CONTEXT.
 */
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "platform/gtk_linux.h"
#include "platform/platform.h"
#include "platform/ui.h"

namespace platform {

namespace {

// Gives the main page its `hostApi`. The promise each method returns comes
// from the host's reply; a failed call resolves to "" as a cancel does.
const char* kBridgeScript = R"JS((() => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vyrHost;
  if (!h || window.hostApi) return;
  const ask = (what) => Promise.resolve(h.postMessage(what)).then(
    (v) => (typeof v === 'string' ? v : ''), () => '');
  Object.defineProperty(window, 'hostApi', {
    value: Object.freeze({ pick_folder: () => ask('pick_folder'), pick_zip: () => ask('pick_zip') }),
    enumerable: true,
  });
})();)JS";

// Frameless windows have no title bar: a primary-button press inside an
// element marked data-drag-region moves the window instead.
const char* kDragScript = R"JS((() => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vyrDrag;
  if (!h) return;
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region || e.target.closest('button, input, select, textarea, a, [data-no-drag]')) return;
    e.preventDefault();
    h.postMessage('drag');
  }, true);
})();)JS";

// Lives as long as its GTK window: allocated in window_create, passed to the signal handlers as a
// raw pointer and deleted in on_destroy. Work that runs later (timers, posted functions, the file
// chooser's callback) must hold the id instead and look it up with find().
struct Win {
  WindowId id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowSpec spec;
  WindowEvents events;
  // The starting values mean that nothing was reported yet, so the first configure event passes on
  // both size and position.
  int w = -1, h = -1, x = INT_MIN, y = INT_MIN;  // last reported geometry
  bool picking = false;                          // a file chooser is open
  std::vector<std::chrono::steady_clock::time_point> crashes;
};

WebKitWebContext* CONTEXT = nullptr;
// Starts at 1 because 0 means no window. Ids count upwards and are not handed out again, so a late
// call with an old id finds nothing rather than a newer window.
int NEXT_ID = 1;
std::map<WindowId, Win*> WINS;  // loop thread only

// Ids of live windows, readable from any thread.
std::mutex LIVE_LOCK;
std::set<WindowId> LIVE;

// For callers on any thread, which must not touch WINS. A true answer can be out of date by the
// time the posted work runs, hence the second lookup with find() on the loop.
bool is_live(WindowId id) {
  std::lock_guard lk(LIVE_LOCK);
  return LIVE.count(id) > 0;
}

Win* find(WindowId id) {
  auto it = WINS.find(id);
  return it == WINS.end() ? nullptr : it->second;
}

// Runs `fn` on the loop with the window, when it still exists then.
bool with_window(WindowId id, std::function<void(Win&)> fn) {
  if (!is_live(id)) return false;
  return ui_post([id, fn = std::move(fn)] {
    if (Win* w = find(id)) fn(*w);
  });
}

// "http://127.0.0.1:8737" of an address, or "".
std::string origin_of(const std::string& uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string::npos) return {};
  auto end = uri.find_first_of("/?#", scheme + 3);
  return uri.substr(0, end);
}

// "http://127.0.0.1" of "http://127.0.0.1:8737".
std::string scheme_and_host(const std::string& origin) {
  auto scheme = origin.find("://");
  // Starting past "://" keeps the scheme's own colon from being taken for the port's. An origin
  // without a port comes back whole.
  auto colon = scheme == std::string::npos ? std::string::npos : origin.find(':', scheme + 3);
  return origin.substr(0, colon);
}

bool same_origin(const Win& w, const std::string& uri) {
  if (w.spec.origin.empty()) return true;
  if (uri.rfind("blob:", 0) == 0) return origin_of(uri.substr(5)) == w.spec.origin;
  return origin_of(uri) == w.spec.origin;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // FALSE leaves the remaining kind, the response decision, to WebKit's default. The two kinds
  // handled here both carry a navigation decision, which the cast below depends on.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  Win* w = static_cast<Win*>(data);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  bool inside = same_origin(*w, uri) || uri == "about:blank" || uri == "about:srcdoc";
  // A new-window request is turned away even for an address inside the origin; it goes to the
  // browser, since the program's windows come from window_create.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && inside) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window shows only the program's own pages; links elsewhere (and new
  // windows) belong in the user's browser.
  webkit_policy_decision_ignore(decision);
  gtk::open_external(uri);
  return TRUE;
}

// The timer carries the id and not a pointer, because the window may be destroyed during the
// delay.
gboolean reload_after_crash(gpointer data) {
  WindowId id = GPOINTER_TO_INT(data);
  if (Win* w = find(id)) {
    const char* cur = webkit_web_view_get_uri(w->view);
    // Returns to the page that was open if it lies within the origin, else to the window's first
    // address.
    std::string uri = cur && same_origin(*w, cur) ? cur : w->spec.url;
    webkit_web_view_load_uri(w->view, uri.c_str());
  }
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  Win* w = static_cast<Win*>(data);
  // An end that the program itself asked for is not a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A renderer that keeps dying is not reloaded in a tight loop; the
  // program's ping watchdog tries again later.
  auto now = std::chrono::steady_clock::now();
  // Counts the ends of the last minute: the first five each schedule a reload, and a sixth within
  // that minute makes the size 6 and schedules none. Ends without a reload are recorded too, so
  // the count falls only as entries grow older than a minute.
  std::erase_if(w->crashes, [&](auto t) { return now - t > std::chrono::minutes(1); });
  w->crashes.push_back(now);
  if (w->crashes.size() > 5) return;
  g_timeout_add(500, reload_after_crash, GINT_TO_POINTER(w->id));
}

// Answers the page's request for a file chooser. TRUE tells WebKit that the reply is dealt with
// here, either at once with "" for a refused request or later from the chooser's callback.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Win* w = static_cast<Win*>(data);
  JSCContext* ctx = jsc_value_get_context(value);
  auto answer = [ctx](WebKitScriptMessageReply* r, const std::string& s) {
    JSCValue* v = jsc_value_new_string(ctx, s.c_str());
    webkit_script_message_reply_return_value(r, v);
    g_object_unref(v);
  };
  std::string what;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    what = s ? s : "";
    g_free(s);
  }
  const char* cur = webkit_web_view_get_uri(w->view);
  // Only the program's own page may open the choosers, and one at a time.
  if ((what != "pick_folder" && what != "pick_zip") || !cur || !same_origin(*w, cur) || w->spec.origin.empty() ||
      w->picking) {
    answer(reply, "");
    return TRUE;
  }
  // Stays set until the chooser's callback clears it; a request made meanwhile gets "" at once.
  w->picking = true;
  // The answer comes after this handler has returned, so the reply and the script context each
  // need a reference of their own. The callback releases both, which balances only if it runs
  // exactly once.
  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  WindowId id = w->id;
  gtk::pick_path(GTK_WINDOW(w->window), what == "pick_folder", [id, reply, ctx, answer](std::string path) {
    // The window may have gone while the chooser was open, so it is looked up again; the reply is
    // answered and released either way.
    if (Win* win = find(id)) win->picking = false;
    answer(reply, path);
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  });
  return TRUE;
}

void on_drag_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
  Win* w = static_cast<Win*>(data);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  // The page's message brings no coordinates, so the pointer is asked for its position on the
  // desktop. GTK numbers the primary button 1, where the page's mouse event numbers it 0.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
}

// TRUE stops GTK's default, which destroys the window; FALSE lets it go ahead and leads to
// on_destroy. Without a `closing` callback the close is granted. window_destroy() does not pass
// through here, so it cannot be vetoed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  Win* w = static_cast<Win*>(data);
  if (w->events.closing && !w->events.closing()) return TRUE;  // vetoed
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  Win* w = static_cast<Win*>(data);
  int nw = 0, nh = 0, nx = 0, ny = 0;
  // The window is asked instead of the event because gtk_window_get_position counts the frame and
  // matches what gtk_window_move takes.
  gtk_window_get_size(GTK_WINDOW(widget), &nw, &nh);
  gtk_window_get_position(GTK_WINDOW(widget), &nx, &ny);
  // Configure events also arrive when one of the two is unchanged, so size and position are
  // compared separately: a plain move calls `moved` but not `resized`.
  if ((nw != w->w || nh != w->h) && w->events.resized) w->events.resized(nw, nh);
  if ((nx != w->x || ny != w->y) && w->events.moved) w->events.moved(nx, ny);
  w->w = nw, w->h = nh, w->x = nx, w->y = ny;
  return FALSE;
}

// Runs each time the window is mapped, so `shown` is called again after a hide and a show.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  Win* w = static_cast<Win*>(data);
  if (w->events.shown) w->events.shown();
  return FALSE;
}

// The end of a window, however it was destroyed. Leaving LIVE makes new calls from other threads
// answer false, and leaving WINS makes work already queued find nothing. The record goes last
// because the lines before still read it.
void on_destroy(GtkWidget*, gpointer data) {
  Win* w = static_cast<Win*>(data);
  {
    std::lock_guard lk(LIVE_LOCK);
    LIVE.erase(w->id);
  }
  WINS.erase(w->id);
  if (w->spec.ends_loop) ui_quit();
  delete w;
}

WebKitSettings* make_settings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // The page keeps pinging and polling while hidden in the tray or covered.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  // These switches are found by identifier in WebKit's feature list; one that the installed
  // library does not have simply matches nothing.
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    std::string id = webkit_feature_get_identifier(f);
    if (id == "HiddenPageDOMTimerThrottlingEnabled" || id == "HiddenPageDOMTimerThrottlingAutoIncreases" ||
        id == "HiddenPageCSSAnimationSuspensionEnabled")
      webkit_settings_set_feature_enabled(s, f, FALSE);
  }
  webkit_feature_list_unref(features);
  return s;
}

// Returns a new reference, which window_create drops once the view holds its own. The handler
// names registered here must match those the scripts look up, and each script is added only if its
// handler was registered.
WebKitUserContentManager* make_content(Win* w) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto add_script = [&](const char* src) {
    // Script patterns name the scheme and host only; the exact origin (port
    // included) is checked again where the page's messages arrive.
    std::string allow = scheme_and_host(w->spec.origin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    // Injected at document start, so `hostApi` is in place before the page's own scripts run, and
    // in the top frame only, so embedded frames do not get it. A null list, used when there is no
    // origin, means all pages.
    WebKitUserScript* script =
        webkit_user_script_new(src, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               w->spec.origin.empty() ? nullptr : allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  };
  // The variant with a reply makes postMessage return a promise in the page, which the bridge
  // script passes on to its caller.
  if (w->spec.bridge && webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vyrHost", nullptr)) {
    g_signal_connect(ucm, "script-message-with-reply-received::vyrHost", G_CALLBACK(on_bridge_message), w);
    add_script(kBridgeScript);
  }
  if (w->spec.frameless && webkit_user_content_manager_register_script_message_handler(ucm, "vyrDrag")) {
    g_signal_connect(ucm, "script-message-received::vyrDrag", G_CALLBACK(on_drag_message), w);
    add_script(kDragScript);
  }
  return ucm;
}

}  // namespace

namespace gtk {

void init_web(const fs::path& data_dir) {
  std::string data = (data_dir / "data").string(), cache = (data_dir / "cache").string();
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                  "base-cache-directory", cache.c_str(), nullptr);
  CONTEXT = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  // Renderers run in a sandbox like a browser's. Root cannot use it (the
  // user namespaces it needs are refused to root in most setups), as with
  // Chromium's --no-sandbox.
  bool sandbox = ::geteuid() != 0 && ::access("/usr/bin/bwrap", X_OK) == 0;
  // WebKit wants this settled before the first web process starts, so it is done here, before a
  // view exists.
  webkit_web_context_set_sandbox_enabled(CONTEXT, sandbox);
  // Sandboxed renderers see little of the file system, so the data folder is added by name; FALSE
  // makes it writable.
  if (sandbox && !data_dir.empty()) webkit_web_context_add_path_to_sandbox(CONTEXT, data_dir.c_str(), FALSE);
}

// Passes on web addresses only. A page's link with another scheme, such as file: or mailto:, is
// dropped without a message.
void open_external(const std::string& uri) {
  if (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0) shell_open(uri);
}

}  // namespace gtk

WindowId window_create(const WindowSpec& spec, WindowEvents events) {
  // Checked before the allocation, so a refused call leaves nothing to free.
  if (!gtk::on_loop_thread() || !CONTEXT) return 0;
  auto* w = new Win;
  w->id = NEXT_ID++;
  w->spec = spec;
  w->events = std::move(events);

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(win);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, spec.width, spec.height);
  // GTK sizes a window that cannot be resized by its size request and not by its default size, so
  // the wanted size is set as the request too.
  if (!spec.resizable) gtk_widget_set_size_request(w->window, spec.width, spec.height);
  gtk_window_set_resizable(win, spec.resizable);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry g{};
    g.min_width = spec.min_width;
    g.min_height = spec.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  // Both coordinates are needed; with just one given, the desktop places the window.
  if (spec.x && spec.y) gtk_window_move(win, *spec.x, *spec.y);
  gtk_window_set_decorated(win, !spec.frameless);
  gtk_window_set_keep_above(win, spec.on_top);

  WebKitSettings* settings = make_settings();
  WebKitUserContentManager* ucm = make_content(w);
  // The context and the content manager can be given only while the view is constructed, hence
  // g_object_new with properties. The view takes its own references, so the two unrefs below drop
  // ours.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", CONTEXT, "settings", settings,
                                         "user-content-manager", ucm, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  GdkRGBA bg;
  // A colour that does not parse leaves both the view and the window with their default
  // backgrounds.
  if (gdk_rgba_parse(&bg, spec.background.c_str())) {
    webkit_web_view_set_background_color(w->view, &bg);
    // Until the page first paints, the window's own background shows: the
    // page's colour, not the theme's (a hidden window's first show would
    // otherwise flash light grey over a game).
    GtkCssProvider* css = gtk_css_provider_new();
    char* colour = gdk_rgba_to_string(&bg);
    std::string rule = std::string("window { background-color: ") + colour + "; }";
    g_free(colour);
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr))
      gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  // Connected before the page is loaded and the window shown, so the first navigation, configure
  // and map events reach the handlers.
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), w);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w);

  WINS[w->id] = w;
  {
    // From here on other threads can address the window; the WINS entry is already there for the
    // work they post.
    std::lock_guard lk(LIVE_LOCK);
    LIVE.insert(w->id);
  }
  webkit_web_view_load_uri(w->view, spec.url.c_str());
  // A hidden window still exists on the desktop (with its title), ready to
  // be shown, moved or found.
  if (spec.hidden)
    gtk_widget_realize(w->window);
  else
    gtk_widget_show(w->window);
  return w->id;
}

bool window_show(WindowId id) {
  return with_window(id, [](Win& w) { gtk_widget_show(w.window); });
}

bool window_hide(WindowId id) {
  return with_window(id, [](Win& w) { gtk_widget_hide(w.window); });
}

bool window_present(WindowId id) {
  return with_window(id, [](Win& w) {
    gtk_widget_show(w.window);
    gtk_window_deiconify(GTK_WINDOW(w.window));
    gtk_window_present(GTK_WINDOW(w.window));
  });
}

bool window_destroy(WindowId id) {
  // GTK emits "destroy" during this call, so on_destroy has deleted the record by the time it
  // returns; nothing may use `w` afterwards.
  return with_window(id, [](Win& w) { gtk_widget_destroy(w.window); });
}

bool window_move(WindowId id, int x, int y) {
  return with_window(id, [x, y](Win& w) { gtk_window_move(GTK_WINDOW(w.window), x, y); });
}

bool window_resize(WindowId id, int width, int height) {
  return with_window(id, [width, height](Win& w) {
    // A fixed-size window follows its size request, as in window_create, so the request has to
    // change along with the size.
    if (!w.spec.resizable) gtk_widget_set_size_request(w.window, width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  });
}

bool window_fit_monitor(WindowId id, std::optional<std::pair<int, int>> near) {
  return with_window(id, [near](Win& w) {
    GdkDisplay* d = gtk_widget_get_display(w.window);
    GdkMonitor* m = nullptr;
    // For a point outside all monitors GDK picks the nearest one, so a given point normally
    // settles the choice.
    if (near) m = gdk_display_get_monitor_at_point(d, near->first, near->second);
    // A window that is not realised has no GdkWindow to locate, and falls through to the primary
    // monitor.
    if (!m && gtk_widget_get_window(w.window)) m = gdk_display_get_monitor_at_window(d, gtk_widget_get_window(w.window));
    if (!m) m = gdk_display_get_primary_monitor(d);
    if (!m) return;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    if (!w.spec.resizable) gtk_widget_set_size_request(w.window, r.width, r.height);
    // Monitor rectangles use desktop coordinates: for a 1280x1024 monitor at (1920,0) the window
    // moves to (1920,0) and takes that size.
    gtk_window_move(GTK_WINDOW(w.window), r.x, r.y);
    gtk_window_resize(GTK_WINDOW(w.window), r.width, r.height);
  });
}

bool window_set_opacity(WindowId id, double opacity) {
  return with_window(id, [opacity](Win& w) { gtk_widget_set_opacity(w.window, std::clamp(opacity, 0.0, 1.0)); });
}

bool window_load_url(WindowId id, const std::string& url) {
  // The lambda holds its own copy of the address, because it may run after the caller's string has
  // gone.
  return with_window(id, [url](Win& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

namespace {
// Carries the callback through WebKit's untyped data pointer: window_run_script allocates it and
// script_finished frees it.
struct ScriptCall {
  std::function<void(std::optional<std::string>)> done;
};

void script_finished(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
  std::optional<std::string> out;
  if (v) {
    // JSON has no form for undefined, so a script without a value answers "null", while 1 + 1
    // answers "2". An absent result is kept for a script that failed or a value with no JSON text.
    if (jsc_value_is_undefined(v)) {
      out = "null";
    } else if (char* json = jsc_value_to_json(v, 0)) {
      out = json;
      g_free(json);
    }
    g_object_unref(v);
  }
  if (call->done) call->done(out);
}
}  // namespace

bool window_run_script(WindowId id, const std::string& script, std::function<void(std::optional<std::string>)> done) {
  // Does not use with_window(), which drops the work silently when the window has gone; here
  // `done` must still hear nullopt. When this function answers false, `done` is not called.
  if (!is_live(id)) return false;
  return ui_post([id, script, done] {
    Win* w = find(id);
    if (!w) {
      if (done) done(std::nullopt);
      return;
    }
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, script_finished,
                                        new ScriptCall{done});
  });
}

}  // namespace platform

// The whole local API at a glance: one route per line.
#include "api/archive_routes.h"
#include "api/bulk_routes.h"
#include "api/core_routes.h"
#include "api/edit_routes.h"
#include "api/handler.h"
#include "api/library_routes.h"
#include "api/organise_routes.h"
#include "api/overlay_routes.h"
#include "api/play_routes.h"
#include "api/prefs_routes.h"
#include "api/shell_routes.h"
#include "api/social_routes.h"
#include "api/storage_routes.h"
#include "api/thumbs.h"
#include "api/tool_routes.h"
#include "api/update_routes.h"
#include "api/walkthrough_routes.h"

namespace vyr {

namespace {
constexpr size_t MiB = 1024 * 1024;
// A list of game keys, up to a whole library's: 20,000 keys take about
// 0.6 MB, and long folder names several times that.
constexpr size_t KEY_LIST = 8 * MiB;
}

// A route's fourth member is the most body it takes (BODY_LIMIT when left
// out); a larger body is refused before it is read.
const std::vector<Route>& route_table() {
  static const std::vector<Route> table = {
      {"GET", "/", route_page},
      {"GET", "/index.html", route_page},
      {"GET", "/list.js", route_page_list},
      {"GET", "/app.css", route_page_style},
      {"GET", "/app.js", route_page_script},
      {"GET", "/thumb", route_thumb},
      {"GET", "/state", route_state},
      {"GET", "/libver", route_libver},
      {"GET", "/list", route_list},
      {"GET", "/whoami", route_whoami},
      {"GET", "/art", route_art},
      {"GET", "/shot", route_shot},
      {"GET", "/background", route_background},
      {"GET", "/folderpath", route_folderpath},
      {"GET", "/exes", route_exes},
      {"GET", "/icon.png", route_icon_png},
      {"GET", "/favicon.ico", route_favicon},
      {"GET", "/manifest.webmanifest", route_manifest},

      {"POST", "/ping", route_ping},
      {"POST", "/setcache", route_setcache, 32 * MiB},  // thumbnails made since the last upload

      // Desktop shell: the window, the tray icon, notifications.
      {"POST", "/show", route_show},
      {"POST", "/settray", route_settray},
      {"POST", "/notify", route_notify},

      // Library: rescan, preferences, backup and the app lock.
      {"POST", "/refresh", route_refresh},
      {"GET", "/export", route_export},
      {"POST", "/setprefs", route_setprefs, 1 * MiB},
      {"POST", "/unlock", route_unlock},
      {"POST", "/setpin", route_setpin},
      {"POST", "/lock", route_lock},
      {"POST", "/import", route_import, 64 * MiB},  // a whole config backup
      {"GET", "/checkfolder", route_checkfolder},

      // Per-game edits.
      {"POST", "/rename", route_rename},
      {"POST", "/setart", route_setart},
      {"POST", "/setheaderpos", route_setheaderpos},
      {"POST", "/setfav", route_setfav},
      {"POST", "/setplaytime", route_setplaytime},
      {"POST", "/setnotes", route_setnotes},
      {"POST", "/settags", route_settags},
      {"POST", "/setstatus", route_setstatus},
      {"POST", "/setlaunchopts", route_setlaunchopts},
      {"POST", "/setroutes", route_setroutes},
      {"POST", "/setcompleted", route_setcompleted},
      {"POST", "/setexe", route_setexe},
      {"POST", "/setlink", route_setlink},
      {"POST", "/extopen", route_extopen},
      {"POST", "/openfolder", route_openfolder},

      // Collections and seasons.
      {"POST", "/coll_create", route_coll_create},
      {"POST", "/coll_rename", route_coll_rename},
      {"POST", "/coll_delete", route_coll_delete},
      {"POST", "/coll_toggle", route_coll_toggle},
      {"POST", "/series_create", route_series_create, KEY_LIST},
      {"POST", "/series_rename", route_series_rename},
      {"POST", "/series_delete", route_series_delete},
      {"POST", "/series_add", route_series_add},
      {"POST", "/series_remove", route_series_remove},

      // One edit of many games, by key.
      {"POST", "/bulk_fav", route_bulk_fav, KEY_LIST},
      {"POST", "/bulk_status", route_bulk_status, KEY_LIST},
      {"POST", "/bulk_tag", route_bulk_tag, KEY_LIST},
      {"POST", "/bulk_coll", route_bulk_coll, KEY_LIST},

      // Play sessions.
      {"POST", "/launch", route_launch},
      {"POST", "/stopgame", route_stopgame},
      {"GET", "/session", route_session},
      {"GET", "/gamesessions", route_gamesessions},
      {"GET", "/stats", route_stats},

      // In-game overlay and guide window.
      {"POST", "/overlay_hide", route_overlay_hide},
      {"POST", "/overlay_opacity", route_overlay_opacity},
      {"POST", "/overlay_size", route_overlay_size},
      {"POST", "/overlay_config", route_overlay_config},
      {"POST", "/guide_show", route_guide_show},
      {"POST", "/guide_hide", route_guide_hide},
      {"POST", "/guide_opacity", route_guide_opacity},
      {"POST", "/guide_size", route_guide_size},
      {"POST", "/guide_full", route_guide_full},
      {"GET", "/overlay", route_overlay_page},
      {"GET", "/guidewin", route_guide_page},
      {"GET", "/overlaydata", route_overlaydata},
      {"GET", "/walkthrough", route_walkthrough},
      // Judges the declared length itself: its refusal is one the page shows.
      {"POST", "/setwalkthrough", route_setwalkthrough, WALKTHROUGH_MAX, route_setwalkthrough},
      {"POST", "/walkthrough_clear", route_walkthrough_clear},
      {"GET", "/pdfjs/pdf.js", route_pdfjs},
      {"GET", "/pdfjs/pdf.worker.js", route_pdfjs},
      // Archive queue, restore and job progress.
      {"POST", "/archive", route_archive},
      {"POST", "/archivebulk", route_archivebulk, 1 * MiB},  // list positions
      {"POST", "/queue_remove", route_queue_remove},
      {"POST", "/queue_move", route_queue_move},
      {"POST", "/queue_cancel", route_queue_cancel},
      {"POST", "/queue_clear", route_queue_clear},
      {"GET", "/archiveprogress", route_archiveprogress},
      {"POST", "/restore", route_restore},

      // Junk sweep, game version update and the Ren'Py tools.
      {"GET", "/junkscan", route_junkscan},
      {"GET", "/junkscanall", route_junkscanall},
      {"POST", "/junkclean", route_junkclean},
      {"POST", "/update_game", route_update_game},
      {"POST", "/unren", route_unren},
      {"POST", "/urm", route_urm},

      // Self-update.
      {"GET", "/update_check", route_update_check},
      {"POST", "/update_download", route_update_download},
      {"POST", "/update_apply", route_update_apply},

      // Social service: account, profile, friends, privacy.
      {"GET", "/social", route_social},
      {"POST", "/social_server", route_social_server},
      {"POST", "/social_login", route_social_login},
      {"POST", "/social_register", route_social_register},
      {"POST", "/social_logout", route_social_logout},
      {"GET", "/social_profile", route_social_profile},
      {"POST", "/social_name", route_social_name},
      // Judges the declared length itself: its refusal is one the page shows.
      {"POST", "/social_upload", route_social_upload, SOCIAL_UPLOAD_MAX, route_social_upload},
      {"POST", "/social_clear_image", route_social_clear_image},
      {"GET", "/social_image", route_social_image},
      {"GET", "/social_code", route_social_code},
      {"GET", "/social_friends", route_social_friends},
      {"POST", "/social_add_friend", route_social_add_friend},
      {"POST", "/social_friend_op", route_social_friend_op},
      {"GET", "/social_presence", route_social_presence},
      {"GET", "/social_privacy", route_social_privacy},
      {"POST", "/social_privacy", route_social_set_privacy},
      {"POST", "/social_title_share", route_social_title_share},
  };
  return table;
}

}  // namespace vyr
